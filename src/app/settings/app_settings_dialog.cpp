/*
 * Builds three tab pages and keeps their widgets in members, each with an object name so that
 * control can find it. load copies dnc.ini values and the app state into the widgets. save first
 * checks the server address, then writes every key in one batch and passes the new values on to
 * the app state, the fonts, the language, each machine frame's highlighting and, when the remote
 * switch, address or port changed, the remote server. Cancel reloads from the file, so the next
 * showing displays the stored values again.
 */
#include "app/settings/app_settings_dialog.h"

#include "app/main_window.h"
#include "app/dnc_frame.h"
#include "app/file_panel.h"
#include "app/language.h"
#include "app/nc_editor.h"
#include "app/translated_text.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/profile_file.h"
#include "core/text_table.h"
#include "editor/highlight.h"
#include "remote/remote_server.h"
#include "remote/remote_tls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace tolvane {
namespace {

const QString kApp = QStringLiteral("Tolvane");

// The path is taken by value, so the caller's string is left unchanged; for example "/a/b/"
// becomes "/ a/ b/ ".
QString path_label(QString path)
{
    // A blank after every separator lets the label wrap a long path.
    return path.replace('/', QStringLiteral("/ "));
}

// Every box lists the same names in the same order, so a name read from the ini file can be found
// with findText in any of them.
QComboBox* colour_box(const QString& name)
{
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->addItems(highlight_colour_names());
    return box;
}

}  // namespace

const QStringList& highlight_colour_names()
{
    // Built once, on the first call; in every box the first name is the default text colour and
    // the last is the default background.
    static const QStringList names{QStringLiteral("clBlack"), QStringLiteral("clRed"),
                                   QStringLiteral("clLime"),  QStringLiteral("clYellow"),
                                   QStringLiteral("clBlue"),  QStringLiteral("clFuchsia"),
                                   QStringLiteral("clAqua"),  QStringLiteral("clWhite")};
    return names;
}

bool split_server_address(const QString& text, QString* address, int* port)
{
    const QString t = text.trimmed();
    const qsizetype colon = t.indexOf(':');
    if (colon < 0) {
        *address = t;
        return true;
    }
    bool ok = false;
    const int p = t.mid(colon + 1).trimmed().toInt(&ok);
    if (!ok || p < 1 || p > 65535)
        return false;
    *address = t.left(colon).trimmed();
    *port = p;
    return true;
}

AppSettingsDialog::AppSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TAppSettingsForm"));
    // The tab captions are left empty here because the language hook below fills them.
    keyed_title(this, "T_APP_SETTINGS");
    pages_ = new QTabWidget;
    pages_->addTab(settings_page(), QString());
    pages_->addTab(colors_page(), QString());
    pages_->addTab(options_page(), QString());
    // The hook reads port_label_, ip_address_ and fingerprint_, which exist only once options_page
    // has run, so the pages are added before it is registered.
    follow_language(pages_, [this] {
        pages_->setTabText(0, text_of("T_SETTINGS"));
        pages_->setTabText(1, text_of("T_COLORS"));
        pages_->setTabText(2, text_of("T_OPTIONS"));
        // Texts made from figures are said again in the new language.
        port_label_->setText(text_of("T_PORT_NUMBER").arg(port_));
        ip_address_->setToolTip(text_of("T_SERVER_ADDRESS_HINT"));
        show_fingerprint();
    });
    auto* save = with_text(new QPushButton, "T_SAVE");
    save->setObjectName(QStringLiteral("AppSettingsOKButton"));
    save->setDefault(true);
    auto* cancel = with_text(new QPushButton, "T_CANCEL");
    cancel->setObjectName(QStringLiteral("AppSettingsCancelButton"));
    // The dialog closes only after a successful write; when save fails, it stays open with the
    // entered values.
    connect(save, &QPushButton::clicked, this, [this] {
        if (this->save())
            accept();
    });
    // Reloading before rejecting throws away unsaved edits, so they do not show up the next time
    // the dialog opens.
    connect(cancel, &QPushButton::clicked, this, [this] {
        load();
        reject();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);
}

// findChild searches every descendant, returns null when no widget has the name, and returns the
// first match when several do.
QWidget* AppSettingsDialog::control(const QString& object_name) const
{
    return findChild<QWidget*>(object_name);
}

QWidget* AppSettingsDialog::settings_page()
{
    auto* page = new QWidget;
    // The pointers are taken by reference, so the lambda fills the member fields. The object names
    // are the prefix followed by "Medium" or "Large".
    auto font_group = [](const char* title, const QString& prefix, QRadioButton*& small,
                         QRadioButton*& large, QCheckBox*& bold, const QString& bold_name) {
        auto* g = keyed_group(title);
        small = with_text(new QRadioButton, "T_SMALL");
        small->setObjectName(prefix + QStringLiteral("Medium"));
        large = with_text(new QRadioButton, "T_LARGE");
        large->setObjectName(prefix + QStringLiteral("Large"));
        bold = with_text(new QCheckBox, "T_BOLD");
        bold->setObjectName(bold_name);
        auto* l = new QHBoxLayout(g);
        l->addWidget(small);
        l->addWidget(large);
        l->addWidget(bold);
        return g;
    };
    QGroupBox* editor = font_group("T_EDITOR_FONT", QStringLiteral("EditFont"), edit_small_,
                                   edit_large_, edit_bold_, QStringLiteral("EditorBold"));
    QGroupBox* files = font_group("T_FILE_LIST_FONT", QStringLiteral("FileFont"), file_small_,
                                  file_large_, file_bold_, QStringLiteral("FileBold"));
    auto* setup = keyed_group("T_SETUP_SHEET");
    setup_print_ = with_text(new QRadioButton, "T_PRINT");
    setup_print_->setObjectName(QStringLiteral("SetupPrintRadio"));
    setup_preview_ = with_text(new QRadioButton, "T_PREVIEW");
    setup_preview_->setObjectName(QStringLiteral("SetupPreviewRadio"));
    auto* setup_layout = new QHBoxLayout(setup);
    setup_layout->addWidget(setup_print_);
    setup_layout->addWidget(setup_preview_);
    auto* print = keyed_group("T_PRINTING");
    print_columns_ = new QSpinBox;
    print_columns_->setObjectName(QStringLiteral("PrintColumns"));
    // load's setValue clamps any stored value outside 1 to 4 into this range.
    print_columns_->setRange(1, 4);
    auto* print_layout = new QFormLayout(print);
    print_layout->addRow(keyed_label("T_COLUMNS", QStringLiteral(":")), print_columns_);
    auto* language = keyed_group("T_LANGUAGE_FILES");
    language_ = new QComboBox;
    language_->setObjectName(QStringLiteral("LanguageComboBox"));
    auto* language_layout = new QHBoxLayout(language);
    language_layout->addWidget(language_);
    auto* user = keyed_group("T_USER_DATA_FOLDER");
    user_path_ = new QLabel;
    user_path_->setObjectName(QStringLiteral("UserPathLabel"));
    user_path_->setWordWrap(true);
    // The path can be selected, so the user can copy it.
    user_path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (new QVBoxLayout(user))->addWidget(user_path_);
    auto* install = keyed_group("T_INSTALL_FOLDER");
    install_path_ = new QLabel;
    install_path_->setObjectName(QStringLiteral("InstallPathLabel"));
    install_path_->setWordWrap(true);
    install_path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (new QVBoxLayout(install))->addWidget(install_path_);
    auto* grid = new QGridLayout(page);
    grid->addWidget(editor, 0, 0);
    grid->addWidget(files, 0, 1);
    grid->addWidget(setup, 1, 0);
    grid->addWidget(print, 1, 1);
    // Rows 2 to 4 span both columns, and the stretch on the empty row 5 pushes the groups to the
    // top of the page.
    grid->addWidget(language, 2, 0, 1, 2);
    grid->addWidget(user, 3, 0, 1, 2);
    grid->addWidget(install, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    return page;
}

QWidget* AppSettingsDialog::colors_page()
{
    auto* page = new QWidget;
    auto* group = keyed_group("T_HIGHLIGHT_ADDRESS");
    auto* grid = new QGridLayout(group);
    use_colour_ = with_text(new QCheckBox, "T_USE_COLOR_HIGHLIGHT");
    use_colour_->setObjectName(QStringLiteral("UseColorCheckbox"));
    grid->addWidget(use_colour_, 0, 0, 1, 4);
    grid->addWidget(keyed_label("T_ADDRESS"), 1, 0);
    grid->addWidget(keyed_label("T_COLOR"), 1, 1);
    grid->addWidget(keyed_label("T_ADDRESS_BOLD"), 1, 2);
    grid->addWidget(keyed_label("T_ADDRESS_BACKGROUND_COLOR"), 1, 3);
    // Rows 0 to 4 are address rules that have a line edit. Row 5 is the comment rule, which has a
    // label instead, so address_ (five entries) is never indexed with 5. Grid rows start at 2
    // because rows 0 and 1 hold the check box and the headings.
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i + 1);
        if (i < 5) {
            address_[i] = new QLineEdit;
            address_[i]->setObjectName(QStringLiteral("AddressEdit") + n);
            address_[i]->setMaxLength(8);
            // textEdited fires only for user edits and not for setText, so this uppercase rewrite
            // does not call itself again. The cursor is put back because setText moves it to the
            // end.
            connect(address_[i], &QLineEdit::textEdited, address_[i], [e = address_[i]](const QString& t) {
                const int at = e->cursorPosition();
                e->setText(t.toUpper());
                e->setCursorPosition(at);
            });
            grid->addWidget(address_[i], i + 2, 0);
        } else {
            grid->addWidget(keyed_label("T_COMMENTS"), i + 2, 0);
        }
        // The object names become ColorDropdown1 to ColorDropdown5 for the address rows and
        // CommentColorDropdown for the comment row; the bold and background widgets follow the
        // same pattern.
        colour_[i] = colour_box(i < 5 ? QStringLiteral("ColorDropdown") + n : QStringLiteral("CommentColorDropdown"));
        bold_[i] = new QCheckBox;
        bold_[i]->setObjectName(i < 5 ? QStringLiteral("BoldCheckbox") + n : QStringLiteral("CommentBoldCheckbox"));
        back_[i] = colour_box(i < 5 ? QStringLiteral("BackColorDropdown") + n
                                    : QStringLiteral("CommentBackColorDropdown"));
        grid->addWidget(colour_[i], i + 2, 1);
        grid->addWidget(bold_[i], i + 2, 2);
        grid->addWidget(back_[i], i + 2, 3);
    }
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

QWidget* AppSettingsDialog::options_page()
{
    auto* page = new QWidget;
    auto* heading = keyed_label("T_OPTIONS_REQUIRE_RESTART");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* multi = keyed_group("T_MULTI_SERVER");
    multi_ = with_text(new QCheckBox, "T_USE_MULTI_SERVER");
    multi_->setObjectName(QStringLiteral("MultiCheckBox"));
    (new QVBoxLayout(multi))->addWidget(multi_);
    auto* mazatrol = keyed_group("T_MAZATROL_FILE_FORMAT");
    cnclink_ = new QRadioButton(QStringLiteral("CNCLINK"));
    cnclink_->setObjectName(QStringLiteral("CNCLINKFormat"));
    camware_ = new QRadioButton(QStringLiteral("CAMWARE"));
    camware_->setObjectName(QStringLiteral("CAMWAREFormat"));
    auto* mazatrol_layout = new QHBoxLayout(mazatrol);
    mazatrol_layout->addWidget(cnclink_);
    mazatrol_layout->addWidget(camware_);
    auto* remote = keyed_group("T_REMOTE_CONTROL");
    remote_ = with_text(new QCheckBox, "T_USE_REMOTE_MOBILE_APP");
    remote_->setObjectName(QStringLiteral("RemoteCheckBox"));
    auto* server = keyed_group("T_SERVER_ADDRESS");
    server->setObjectName(QStringLiteral("ServerAddressGroup"));
    ip_address_ = new QComboBox;
    ip_address_->setObjectName(QStringLiteral("IPAddressCombo"));
    // The box is editable so the user can type an address that is not in the list, optionally
    // followed by ":port".
    ip_address_->setEditable(true);
    ip_address_->setMinimumContentsLength(21);
    port_label_ = new QLabel;
    port_label_->setObjectName(QStringLiteral("PortLabel"));
    fingerprint_ = new QLabel;
    fingerprint_->setObjectName(QStringLiteral("FingerprintLabel"));
    fingerprint_->setWordWrap(true);
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* server_layout = new QFormLayout(server);
    server_layout->addRow(keyed_label("T_IP_ADDRESS", QStringLiteral(":")), ip_address_);
    server_layout->addRow(QString(), port_label_);
    server_layout->addRow(keyed_label("T_CERTIFICATE", QStringLiteral(":")), fingerprint_);
    auto* remote_layout = new QVBoxLayout(remote);
    remote_layout->addWidget(remote_);
    remote_layout->addWidget(server);
    // Turning the switch on or off enables or disables the address group and rebuilds the list.
    // load blocks this signal and performs the same two steps itself.
    connect(remote_, &QCheckBox::toggled, this, [this, server](bool on) {
        server->setEnabled(on);
        fill_addresses();
    });
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(heading);
    layout->addWidget(multi);
    layout->addWidget(mazatrol);
    layout->addWidget(remote);
    layout->addStretch(1);
    return page;
}

// Keeps the typed text across the rebuild. It lists the IPv4 addresses of interfaces that are up
// and have a hardware address that is not all zeros. While remote control is off, the list stays
// empty but the text is kept.
void AppSettingsDialog::fill_addresses()
{
    const QString text = ip_address_->currentText();
    ip_address_->clear();
    if (remote_->isChecked())
        for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
            if (!(nic.flags() & QNetworkInterface::IsUp) || nic.hardwareAddress().isEmpty() ||
                nic.hardwareAddress() == QStringLiteral("00:00:00:00:00:00"))
                continue;
            for (const QNetworkAddressEntry& e : nic.addressEntries())
                if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isNull())
                    ip_address_->addItem(e.ip().toString());
        }
    // clear() also empties the edit text of an editable box, so the saved text is put back here.
    ip_address_->setEditText(text);
}

// Uses the running server's fingerprint first, then one derived from the stored certificate, and
// shows the placeholder text when neither is available.
void AppSettingsDialog::show_fingerprint()
{
    const remote::RemoteSettings s = remote::read_remote_settings();
    QString fp = remote::remote_server().running() ? remote::remote_server().fingerprint() : QString();
    if (fp.isEmpty() && !s.tls_certificate.isEmpty())
        fp = remote::certificate_fingerprint(s.tls_certificate);
    fingerprint_->setText(fp.isEmpty() ? text_of("T_NO_CERTIFICATE_WHILE_OFF") : fp);
}

void AppSettingsDialog::load()
{
    const ProfileFile ini(dnc_ini_path());
    const AppState& a = app();
    multi_->setChecked(a.multi_machine);
    (ini.read_integer(kApp, "EditFontSize", 9) == 12 ? edit_large_ : edit_small_)->setChecked(true);
    edit_bold_->setChecked(ini.read_bool(kApp, "EditorBold", false));
    (ini.read_integer(kApp, "FileFontSize", 9) == 12 ? file_large_ : file_small_)->setChecked(true);
    file_bold_->setChecked(ini.read_bool(kApp, "FileBold", false));
    (ini.read_bool(kApp, "SetupPrint", true) ? setup_print_ : setup_preview_)->setChecked(true);
    print_columns_->setValue(ini.read_integer(kApp, "PrintColumns", 1));

    language_->clear();
    // The user's own .lang files and the shipped ones, English first.
    language_->addItems(language_names());
    // MatchFixedString compares without regard to case; a stored name that is not in the list, or
    // no stored name, selects the first entry.
    const int lang = language_->findText(ini.read_string(kApp, "LanguageFile"), Qt::MatchFixedString);
    language_->setCurrentIndex(lang < 0 ? 0 : lang);
    user_path_->setText(path_label(a.user_data_path));
    install_path_->setText(path_label(QCoreApplication::applicationDirPath() + '/'));

    use_colour_->setChecked(ini.read_bool(kApp, "UseColorHighlight", false));
    // A stored colour name is matched without regard to case; a name that is missing or unknown
    // falls back to the index of def.
    auto colour = [&](QComboBox* box, const QString& key, const QString& def) {
        const int at = box->findText(ini.read_string(kApp, key, def), Qt::MatchFixedString);
        box->setCurrentIndex(at < 0 ? box->findText(def) : at);
    };
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i + 1);
        if (i < 5)
            address_[i]->setText(ini.read_string(kApp, "Address" + n).toUpper());
        colour(colour_[i], i < 5 ? "Color" + n : QStringLiteral("CommentColor"), QStringLiteral("clBlack"));
        bold_[i]->setChecked(ini.read_bool(kApp, i < 5 ? "Bold" + n : QStringLiteral("CommentBold"), false));
        colour(back_[i], i < 5 ? "BackColor" + n : QStringLiteral("CommentBackColor"), QStringLiteral("clWhite"));
    }

    (ini.read_bool(kApp, "MazatrolCamware", false) ? camware_ : cnclink_)->setChecked(true);
    // port_ is also the port that save keeps when the typed address has no ":port" part.
    port_ = ini.read_integer(kApp, "IPPort", 8082);
    port_label_->setText(text_of("T_PORT_NUMBER").arg(port_));
    {
        // The blocker stops the toggled handler from running here. The enabled state and the list
        // are set explicitly below, after the stored address has been put into the edit field, so
        // fill_addresses keeps that address.
        QSignalBlocker block(remote_);
        remote_->setChecked(ini.read_bool(kApp, "Remote", false));
    }
    // The group is not a member, so it is found by the object name options_page gave it.
    findChild<QGroupBox*>(QStringLiteral("ServerAddressGroup"))->setEnabled(remote_->isChecked());
    ip_address_->setEditText(ini.read_string(kApp, "IPAddress"));
    fill_addresses();
    show_fingerprint();
}

bool AppSettingsDialog::save()
{
    QString address;
    int port = port_;
    if (!split_server_address(ip_address_->currentText(), &address, &port)) {
        show_message(text_of("T_APP_SETTINGS"), text_of("T_BAD_PORT_NUMBER"), MsgOk);
        return false;
    }
    // This snapshot is read from the file before the writes, so it can be compared with the stored
    // values afterwards.
    const remote::RemoteSettings before = remote::read_remote_settings();
    ProfileFile ini(dnc_ini_path());
    // When the commit fails, the batch is discarded and the error is shown. The function returns
    // before the app state, fonts, language or server are touched.
    ini.begin_batch();
    auto text = [&](const QString& key, const QString& value) { ini.write_string(kApp, key, value); };
    // Flags are stored as "1" or "0".
    auto flag = [&](const QString& key, bool on) { text(key, on ? QStringLiteral("1") : QStringLiteral("0")); };
    // The first language entry is stored as an empty string, as load and the language switch below
    // expect.
    text(QStringLiteral("LanguageFile"), language_->currentIndex() <= 0 ? QString() : language_->currentText());
    flag(QStringLiteral("EditorBold"), edit_bold_->isChecked());
    flag(QStringLiteral("FileBold"), file_bold_->isChecked());
    text(QStringLiteral("EditFontSize"), edit_large_->isChecked() ? QStringLiteral("12") : QStringLiteral("9"));
    text(QStringLiteral("FileFontSize"), file_large_->isChecked() ? QStringLiteral("12") : QStringLiteral("9"));
    flag(QStringLiteral("SetupPrint"), setup_print_->isChecked());
    text(QStringLiteral("PrintColumns"), QString::number(print_columns_->value()));
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i + 1);
        if (i < 5)
            text("Address" + n, address_[i]->text().trimmed().toUpper());
        flag(i < 5 ? "Bold" + n : QStringLiteral("CommentBold"), bold_[i]->isChecked());
        text(i < 5 ? "Color" + n : QStringLiteral("CommentColor"), colour_[i]->currentText());
        text(i < 5 ? "BackColor" + n : QStringLiteral("CommentBackColor"), back_[i]->currentText());
    }
    flag(QStringLiteral("UseColorHighlight"), use_colour_->isChecked());
    flag(QStringLiteral("MultiServer"), multi_->isChecked());
    flag(QStringLiteral("MazatrolCamware"), camware_->isChecked());
    flag(QStringLiteral("Remote"), remote_->isChecked());
    text(QStringLiteral("IPAddress"), address);
    text(QStringLiteral("IPPort"), QString::number(port));
    if (!ini.commit_batch()) {
        ini.discard_batch();
        show_message(text_of("T_APP_SETTINGS"), ini.error(), MsgOk);
        return false;
    }
    // After the commit, the edit field shows only the address, and the port label shows the port
    // that was stored.
    ip_address_->setEditText(address);
    port_ = port;
    port_label_->setText(text_of("T_PORT_NUMBER").arg(port));
    AppState& a = app();
    a.language_file = language_->currentIndex() <= 0 ? QString() : language_->currentText();
    a.print_columns = print_columns_->value();
    a.remote = remote_->isChecked();
    apply_fonts();
    // An empty LanguageFile stands for the built-in English texts; choosing
    // them must put them back when another language is in effect.
    change_language(a.language_file.isEmpty() ? default_english_name() : a.language_file);
    // Highlight settings are reloaded before every existing machine frame's editor is refreshed;
    // frames that are null are skipped.
    reload_highlight_settings();
    if (auto* w = qobject_cast<MainWindow*>(parentWidget()))
        for (int i = 0; i < machine_entries(); ++i)
            if (DncFrame* f = w->frame(i))
                f->editor()->refresh_highlight(true);
    // The server follows a change of its switch, address or port.
    const remote::RemoteSettings after = remote::read_remote_settings();
    // When the parent is the main window, it restarts the server itself. Otherwise the server is
    // started directly only when it is switched on and has an address, with a callback that does
    // nothing, and is stopped in every other case.
    if (after.remote != before.remote || after.address != before.address || after.port != before.port) {
        if (auto* w = qobject_cast<MainWindow*>(parentWidget()))
            w->start_remote();
        else if (after.remote && !after.address.isEmpty())
            remote::start_remote_from_settings([](const QString&, bool) {});
        else
            remote::stop_remote_server();
    }
    // The fingerprint is read again because the server may just have started, stopped or
    // restarted.
    show_fingerprint();
    return true;
}

// Without a main-window parent there is nothing to apply. Only the size (12 or 9, the values
// saved) and the bold flag change; every other font attribute is kept.
void AppSettingsDialog::apply_fonts()
{
    auto* w = qobject_cast<MainWindow*>(parentWidget());
    if (!w)
        return;
    for (int i = 0; i < machine_entries(); ++i)
        if (DncFrame* f = w->frame(i)) {
            QFont font = f->editor()->font();
            font.setPointSize(edit_large_->isChecked() ? 12 : 9);
            font.setBold(edit_bold_->isChecked());
            f->editor()->setFont(font);
        }
    QFont font = w->file_panel()->view()->font();
    font.setPointSize(file_large_->isChecked() ? 12 : 9);
    font.setBold(file_bold_->isChecked());
    w->file_panel()->view()->setFont(font);
}

}  // namespace tolvane
