#pragma once
// The App Settings dialog: editor and file list fonts, the setup-sheet
// action and print columns, the language file, the address highlight
// colours, multi-machine mode, the Mazatrol file format and the address and
// port of the remote app's server (with its certificate fingerprint). Values
// live in [Tolvane] of dnc.ini; Save writes them in one go.

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace tolvane {

// The eight colours the highlight boxes offer, by their stored names.
const QStringList& highlight_colour_names();

// "192.168.1.20:8090" as address and port; a text without ':' keeps `port`.
// False when the part after ':' is not a port number (1 ... 65535).
bool split_server_address(const QString& text, QString* address, int* port);

class AppSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppSettingsDialog(QWidget* parent = nullptr);

    // Fills the controls from dnc.ini.
    void load();
    // Save: true when everything was written (the remote server restarted
    // when its address, port or on/off changed).
    bool save();

    QWidget* control(const QString& object_name) const;
    QTabWidget* pages() const { return pages_; }

private:
    QWidget* settings_page();
    QWidget* colors_page();
    QWidget* options_page();
    void fill_addresses();
    void show_fingerprint();
    void apply_fonts();

    QTabWidget* pages_ = nullptr;
    QRadioButton* edit_small_ = nullptr;
    QRadioButton* edit_large_ = nullptr;
    QCheckBox* edit_bold_ = nullptr;
    QRadioButton* file_small_ = nullptr;
    QRadioButton* file_large_ = nullptr;
    QCheckBox* file_bold_ = nullptr;
    QRadioButton* setup_print_ = nullptr;
    QRadioButton* setup_preview_ = nullptr;
    QSpinBox* print_columns_ = nullptr;
    QComboBox* language_ = nullptr;
    QLabel* user_path_ = nullptr;
    QLabel* install_path_ = nullptr;
    QCheckBox* use_colour_ = nullptr;
    std::array<QLineEdit*, 5> address_{};
    std::array<QComboBox*, 6> colour_{};  // five addresses and the comment rule
    std::array<QCheckBox*, 6> bold_{};
    std::array<QComboBox*, 6> back_{};
    QCheckBox* multi_ = nullptr;
    QRadioButton* cnclink_ = nullptr;
    QRadioButton* camware_ = nullptr;
    QCheckBox* remote_ = nullptr;
    QComboBox* ip_address_ = nullptr;
    QLabel* port_label_ = nullptr;
    QLabel* fingerprint_ = nullptr;
    int port_ = 8082;
};

}  // namespace tolvane
