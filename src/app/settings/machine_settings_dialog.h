#pragma once
// The machine configuration dialog: a tree of pages (serial format, files,
// machine, start and end, auto serve, editor, scripts, advanced) for the
// current machine's settings. Opening fills it from the machine's record;
// Save checks, writes the machine's section at once and takes it into the
// running machine.

#include <QDialog>
#include <QList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

namespace tolvane {

struct MachineSettingsRecord;
struct PortChoice;

class MachineSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit MachineSettingsDialog(QWidget* parent = nullptr);

    // Copies the machine's record into the controls.
    void fill(int current_machine);
    // The Save button: true when the settings were stored.
    bool save();
    // The controls' settings as the save would store them, with the
    // corrections the save makes; the keys the dialog has no control for keep
    // the machine's values.
    void settings_into(MachineSettingsRecord& r) const;
    int machine() const { return machine_; }

    // Page by node text ("Serial Format", "Files", ...).
    void show_page(const QString& name);
    QWidget* control(const QString& object_name) const;

    // The port list again (ports present now).
    void refresh_ports();

private:
    QWidget* serial_page();
    QWidget* files_page();
    QWidget* machine_page();
    QWidget* start_end_page();
    QWidget* auto_serve_page();
    QWidget* editor_page();
    QWidget* scripts_page();
    QWidget* advanced_page();
    // `name` finds the page (show_page); the tree shows the text of `key`.
    void add_page(const QString& name, const char* key, QWidget* page);
    void set_page_texts();
    void file_type_changed(int index);
    QLineEdit* folder_row(QWidget* page, const QString& object, QFormLayout* form,
                          const char* label_key);
    QLineEdit* file_row(QWidget* page, const QString& object, QFormLayout* form,
                        const char* label_key, int script_kind);

    int machine_ = 0;
    bool auto_serve_toggled_ = false;
    bool translation_file_changed_ = false;
    QTreeWidget* tree_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* machine_label_ = nullptr;
    QStringList page_names_;
    QList<const char*> page_keys_;

    // Serial format
    QComboBox* baud_ = nullptr;
    QButtonGroup* data_bits_ = nullptr;
    QButtonGroup* stop_bits_ = nullptr;
    QButtonGroup* handshake_ = nullptr;
    QButtonGroup* format_ = nullptr;
    QButtonGroup* eob_ = nullptr;
    QButtonGroup* parity_ = nullptr;
    QList<QWidget*> format_controls_;
    QComboBox* com_port_ = nullptr;
    QComboBox* device_ = nullptr;
    QCheckBox* map_device_ = nullptr;
    QComboBox* file_type_ = nullptr;
    // Files
    QLineEdit* read_dir_ = nullptr;
    QLineEdit* save_dir_ = nullptr;
    QLineEdit* extension_ = nullptr;
    QCheckBox* filter_files_ = nullptr;
    QLineEdit* backup_dir_ = nullptr;
    // Machine
    QCheckBox* strip_comments_ = nullptr;
    QLineEdit* start_comment_ = nullptr;
    QLineEdit* end_comment_ = nullptr;
    QLineEdit* before_ = nullptr;
    QLineEdit* after_ = nullptr;
    QLineEdit* strip_chars_ = nullptr;
    QLineEdit* punch_wait_ = nullptr;
    QCheckBox* strip_blank_ = nullptr;
    // Start and end
    QCheckBox* wait_for_signal_ = nullptr;
    QCheckBox* char20_ = nullptr;
    QCheckBox* second_percent_ = nullptr;
    QCheckBox* end_on_string_ = nullptr;
    QLineEdit* end_string_ = nullptr;
    QCheckBox* after_timer_ = nullptr;
    QLineEdit* eof_time_ = nullptr;
    QCheckBox* end_char34_ = nullptr;
    QCheckBox* send_char20_ = nullptr;
    // Auto serve
    QCheckBox* auto_serve_ = nullptr;
    QLineEdit* get_ = nullptr;
    QLineEdit* save_cmd_ = nullptr;
    QLineEdit* log_ = nullptr;
    QLineEdit* reset_ = nullptr;
    QLineEdit* auto_save_ = nullptr;
    QLineEdit* log_prog_ = nullptr;
    // Editor
    QLineEdit* start_number_ = nullptr;
    QLineEdit* increment_ = nullptr;
    QCheckBox* existing_only_ = nullptr;
    QCheckBox* add_spaces_ = nullptr;
    QCheckBox* include_comments_ = nullptr;
    // Scripts
    QLineEdit* input_script_ = nullptr;
    QLineEdit* output_script_ = nullptr;
    QLineEdit* send_script_ = nullptr;
    QLineEdit* receive_script_ = nullptr;
    // Advanced
    QCheckBox* use_subs_ = nullptr;
    QCheckBox* use_loop_ = nullptr;
    QLineEdit* char_trans_ = nullptr;
};

}  // namespace tolvane
