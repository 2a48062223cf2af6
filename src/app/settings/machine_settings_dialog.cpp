/*
 * Edits one machine's settings on eight pages, chosen from a tree whose row index equals the page
 * index in a stacked widget. fill(i) must run first: it sets machine_, copies record i into the
 * controls and clears the two change flags. save() builds a candidate record with settings_into,
 * which keeps the fields that have no control, replaces out-of-range input with defaults and reads
 * button groups through their ids. It then hands the candidate to store_machine_settings, shows
 * the corrected values and calls apply_machine_settings. Two controls act on the live record at
 * once: choosing a file type, and browsing for a script.
 */
#include "app/settings/machine_settings_dialog.h"

#include "actions/frame_actions.h"
#include "app/settings/machine_settings_save.h"
#include "app/settings/port_choices.h"
#include "app/translated_text.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/control_string.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "core/paths.h"
#include "core/text_table.h"
#include "port/port_layer.h"
#include "script/expression_evaluator.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tolvane {
namespace {

// These rates fill the editable combo box, and a typed rate outside this list is kept as long as
// it parses as an integer.
const int kBaudRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200,
                          38400, 56000, 57600, 115200, 128000, 256000};

// A button's id is the value the setting stores, so checkedId() can be written straight into the
// record and check_id can select a button from a stored value.
QRadioButton* radio(QButtonGroup* group, const QString& name, const QString& text, int id,
                    QBoxLayout* into)
{
    auto* b = new QRadioButton(text);
    b->setObjectName(name);
    group->addButton(b, id);
    into->addWidget(b);
    return b;
}

QCheckBox* check(const QString& name, const char* key)
{
    auto* c = with_text(new QCheckBox, key);
    c->setObjectName(name);
    return c;
}

QLineEdit* edit(const QString& name)
{
    auto* e = new QLineEdit;
    e->setObjectName(name);
    return e;
}

// Example: a stored data-bits value of 5 has no button, so the group is left with nothing checked,
// and settings_into then keeps the machine's old value.
void check_id(QButtonGroup* group, int id)
{
    // An id without a button checks none.
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
    if (QAbstractButton* b = group->button(id))
        b->setChecked(true);
}

// An arithmetic text as a number; rounded half to even as the save does.
double evaluated(const QString& text)
{
    // Text that fails to evaluate counts as 0, which the callers' range checks then replace with
    // their defaults.
    const ExpressionResult r = evaluate_expression(text);
    return r.ok() ? r.value : 0.0;
}

int rounded(double v) { return int(std::nearbyint(v)); }

}  // namespace

MachineSettingsDialog::MachineSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TSettingsDialog"));
    keyed_title(this, "T_CONFIGURATION");
    auto* current = keyed_label("T_CURRENT_FORMAT", QStringLiteral(":"));
    current->setObjectName(QStringLiteral("CurrentFormatLabel"));
    machine_label_ = new QLabel;
    machine_label_->setObjectName(QStringLiteral("Label1"));
    machine_label_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("teTreeView1"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("Notebook1"));

    // The pages must be added in this order. page_names_, page_keys_, the stacked widget and the
    // tree rows all share one index.
    add_page(QStringLiteral("Serial Format"), "T_SERIAL_FORMAT", serial_page());
    add_page(QStringLiteral("Files"), "T_FILES", files_page());
    add_page(QStringLiteral("Machine"), "T_MACHINE", machine_page());
    add_page(QStringLiteral("Start and End"), "T_START_AND_END", start_end_page());
    add_page(QStringLiteral("Auto Serve"), "T_AUTO_SERVE", auto_serve_page());
    add_page(QStringLiteral("Editor"), "T_EDITOR", editor_page());
    add_page(QStringLiteral("Scripts"), "T_SCRIPTS", scripts_page());
    add_page(QStringLiteral("Advanced"), "T_ADVANCED", advanced_page());
    // set_page_texts is tied to the tree through follow_language. It rewrites the page titles from
    // their keys and sizes the tree to fit them.
    follow_language(tree_, [this] { set_page_texts(); });
    // A tree row selects the page at the same index, and a null current item is ignored.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            pages_->setCurrentIndex(tree_->indexOfTopLevelItem(item));
    });
    tree_->setCurrentItem(tree_->topLevelItem(0));

    auto* save = new QPushButton;
    save->setObjectName(QStringLiteral("SettingsSaveButton"));
    save->setDefault(true);
    auto* cancel = new QPushButton;
    // The button texts are set only in this callback, with '&' in front of each translated text to
    // give it a mnemonic.
    follow_language(this, [save, cancel] {
        save->setText('&' + text_of("T_SAVE"));
        cancel->setText('&' + text_of("T_CANCEL"));
    });
    cancel->setObjectName(QStringLiteral("SettingsCancelButton"));
    // The dialog closes only when save() reports true. A refused save keeps it open with its
    // values.
    connect(save, &QPushButton::clicked, this, [this] {
        if (this->save())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* head = new QHBoxLayout;
    head->addWidget(current);
    head->addWidget(machine_label_, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(tree_);
    body->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
}

// The English name is the one show_page looks up, while the key gives the translated tree text.
void MachineSettingsDialog::add_page(const QString& name, const char* key, QWidget* page)
{
    page_names_ << name;
    page_keys_ << key;
    pages_->addWidget(page);
    new QTreeWidgetItem(tree_, QStringList{text_of(key)});
}

// Example: if the widest translated title is 120 pixels, the tree is fixed at 152 pixels wide.
void MachineSettingsDialog::set_page_texts()
{
    int widest = 0;
    for (int i = 0; i < page_keys_.size(); ++i) {
        const QString text = text_of(page_keys_[i]);
        tree_->topLevelItem(i)->setText(0, text);
        widest = std::max(widest, tree_->fontMetrics().horizontalAdvance(text));
    }
    tree_->setFixedWidth(widest + 32);
}

// An unknown page name changes nothing.
void MachineSettingsDialog::show_page(const QString& name)
{
    const int index = int(page_names_.indexOf(name));
    if (index >= 0)
        tree_->setCurrentItem(tree_->topLevelItem(index));
}

// The widget is found by object name among all descendants, and a null pointer comes back when no
// widget has that name.
QWidget* MachineSettingsDialog::control(const QString& object_name) const
{
    return findChild<QWidget*>(object_name);
}

QWidget* MachineSettingsDialog::serial_page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SerialFormat"));
    // Every group box made here goes into format_controls_, which a binary file type disables. The
    // port combos and the file type combo stay outside it.
    auto group = [&](const char* title, QButtonGroup*& g, QBoxLayout*& box) {
        auto* gb = keyed_group(title);
        box = new QVBoxLayout(gb);
        g = new QButtonGroup(page);
        format_controls_ << gb;
        return gb;
    };
    QBoxLayout* box = nullptr;
    QGroupBox* data = group("T_DATA_BITS", data_bits_, box);
    radio(data_bits_, QStringLiteral("DataBits7Radio"), QStringLiteral("7"), 7, box);
    radio(data_bits_, QStringLiteral("DataBits8Radio"), QStringLiteral("8"), 8, box);
    QGroupBox* stop = group("T_STOP_BITS", stop_bits_, box);
    radio(stop_bits_, QStringLiteral("StopBits1Radio"), QStringLiteral("1"), 1, box);
    radio(stop_bits_, QStringLiteral("StopBits2Radio"), QStringLiteral("2"), 2, box);
    QGroupBox* parity = group("T_PARITY", parity_, box);
    // The parity ids are the characters 'E', 'O' and 'N', so they match comm_parity.unicode() in
    // fill and settings_into.
    keyed_text(radio(parity_, QStringLiteral("ParityEvenRadio"), QString(), 'E', box), "T_Even");
    keyed_text(radio(parity_, QStringLiteral("ParityOddRadio"), QString(), 'O', box), "T_ODD");
    keyed_text(radio(parity_, QStringLiteral("ParityNoneRadio"), QString(), 'N', box), "T_NONE");
    QGroupBox* hand = group("T_HANDSHAKING", handshake_, box);
    radio(handshake_, QStringLiteral("HandShakeXONRadio"), QStringLiteral("XON/XOFF"), HandshakeXonXoff, box);
    radio(handshake_, QStringLiteral("HandShakeRTSRadio"), QStringLiteral("RTS / CTS"), HandshakeRtsCts, box);
    keyed_text(radio(handshake_, QStringLiteral("HandshakeNONERadio"), QString(), HandshakeNone, box), "T_NONE");
    keyed_text(radio(handshake_, QStringLiteral("HandshakeHWXON"), QString(), HandshakeDripXon, box), "T_DRIP_XON");
    QGroupBox* format = group("T_FORMAT", format_, box);
    radio(format_, QStringLiteral("FormatASCIIRadio"), QStringLiteral("ASCII"), PunchAscii, box);
    keyed_text(radio(format_, QStringLiteral("FormatEIARadio"), QString(), PunchOther, box), "T_OTHER");
    radio(format_, QStringLiteral("FormatISORadio"), QStringLiteral("ISO"), PunchIso, box);
    QGroupBox* eob = group("T_END_OF_LINE", eob_, box);
    // The end-of-line ids 0, 1 and 2 are the values EOB_type stores.
    radio(eob_, QStringLiteral("EOLCRLFRadio"), QStringLiteral("CR/LF"), 0, box);
    radio(eob_, QStringLiteral("EOLLFCRCRRadio"), QStringLiteral("LF/CR/CR"), 1, box);
    radio(eob_, QStringLiteral("EOLLFRadio"), QStringLiteral("LF"), 2, box);
    // Choosing Other asks for the translation file to be stored with the save.
    connect(format_->button(PunchOther), &QAbstractButton::clicked, this,
            [this] { translation_file_changed_ = true; });

    baud_ = new QComboBox;
    baud_->setObjectName(QStringLiteral("BaudrateComboBox"));
    baud_->setEditable(true);
    for (int rate : kBaudRates)
        baud_->addItem(QString::number(rate));
    com_port_ = new QComboBox;
    com_port_->setObjectName(QStringLiteral("ComPortComboBox"));
    com_port_->setEditable(true);
    device_ = new QComboBox;
    device_->setObjectName(QStringLiteral("PortDeviceComboBox"));
    device_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    device_->setMinimumContentsLength(24);
    map_device_ = check(QStringLiteral("MapPortDevice"), "T_USE_DEVICE_FOR_COM_NUMBER");
    auto* rescan = with_text(new QPushButton, "T_REFRESH");
    rescan->setObjectName(QStringLiteral("RefreshPortsButton"));
    connect(rescan, &QPushButton::clicked, this, &MachineSettingsDialog::refresh_ports);
    // Picking a device from the list also checks the mapping box, so save() passes the device path
    // on.
    connect(device_, &QComboBox::activated, this, [this] { map_device_->setChecked(true); });
    file_type_ = new QComboBox;
    file_type_->setObjectName(QStringLiteral("FileTypeComboBox"));
    // The combo index is the stored file_type. The first two texts are set by language, the last
    // two are fixed, and fill clamps the stored value into 0 to 3.
    file_type_->addItems({QString(), QString(), QStringLiteral("Mazatrol"), QStringLiteral("Mazatrol T1")});
    follow_language(file_type_, [this] {
        file_type_->setItemText(0, text_of("T_NORMAL"));
        file_type_->setItemText(1, text_of("T_BINARY"));
    });
    // activated fires only on a user's choice, so the setCurrentIndex in fill does not write the
    // record or change the other controls.
    connect(file_type_, &QComboBox::activated, this, &MachineSettingsDialog::file_type_changed);

    auto* form = new QFormLayout;
    form->addRow(keyed_label("T_BAUD_RATE", QStringLiteral(":")), baud_);
    form->addRow(keyed_label("T_COM_PORT", QStringLiteral(":")), com_port_);
    auto* device_row = new QHBoxLayout;
    device_row->addWidget(device_, 1);
    device_row->addWidget(rescan);
    form->addRow(keyed_label("T_DEVICE", QStringLiteral(":")), device_row);
    form->addRow(QString(), map_device_);
    form->addRow(keyed_label("T_FILE_TYPE", QStringLiteral(":")), file_type_);
    auto* grid = new QGridLayout;
    grid->addWidget(data, 0, 0);
    grid->addWidget(stop, 0, 1);
    grid->addWidget(parity, 0, 2);
    grid->addWidget(hand, 1, 0);
    grid->addWidget(format, 1, 1);
    grid->addWidget(eob, 1, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(grid);
    layout->addStretch(1);
    return page;
}

QLineEdit* MachineSettingsDialog::folder_row(QWidget* page, const QString& object, QFormLayout* form,
                                             const char* label_key)
{
    QLineEdit* e = edit(object);
    auto* browse = new QPushButton(QStringLiteral("..."));
    browse->setObjectName(object + QStringLiteral("Button"));
    // The browse handler is connected with the page as its context object, and the field is filled
    // with the folder in normalized form.
    connect(browse, &QPushButton::clicked, page, [this, e] {
        // Cancelling the browser empties the field, as choosing nothing.
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), e->text());
        e->setText(chosen.isEmpty() ? QString() : normalize_folder(chosen));
    });
    auto* row = new QHBoxLayout;
    row->addWidget(e, 1);
    row->addWidget(browse);
    form->addRow(keyed_label(label_key, QStringLiteral(":")), row);
    return e;
}

// script_kind 0 is the translation file. The values 1 to 4 are the input, output, send and receive
// scripts, and each one clears its own compiled flag.
QLineEdit* MachineSettingsDialog::file_row(QWidget* page, const QString& object, QFormLayout* form,
                                           const char* label_key, int script_kind)
{
    QLineEdit* e = edit(object);
    auto* browse = new QPushButton(QStringLiteral("..."));
    browse->setObjectName(object + QStringLiteral("Button"));
    connect(browse, &QPushButton::clicked, page, [this, e, script_kind] {
        // A script is a .pcu file; any file may hold a translation table.
        QString filter = open_dialog_filter(QString(), QString());  // all files
        if (script_kind)
            filter.prepend(text_of("T_SCRIPT_FILES") + QStringLiteral(" (*.pcu)|*.pcu|"));
        // Without a view there is no file browser, and the result counts as cancelled.
        const QString chosen =
            app().view ? app().view->open_file(filter, script_kind ? QStringLiteral("pcu") : QString(),
                                               app().user_data_path)
                       : QString();
        if (chosen.isEmpty())
            return;  // cancelling changes nothing
        e->setText(chosen);
        // Example: a new output script (kind 2) clears compiled[1] of the machine filled last, so
        // that script is compiled again before it is used.
        if (script_kind && machine_exists(machine_))
            machine_record(machine_).compiled[std::size_t(script_kind - 1)] = false;
    });
    auto* row = new QHBoxLayout;
    row->addWidget(e, 1);
    row->addWidget(browse);
    form->addRow(keyed_label(label_key, QStringLiteral(":")), row);
    return e;
}

QWidget* MachineSettingsDialog::files_page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Files"));
    auto* form = new QFormLayout(page);
    read_dir_ = folder_row(page, QStringLiteral("DefaultReadDirectory"), form, "T_READ_FOLDER");
    save_dir_ = folder_row(page, QStringLiteral("DefaultSaveDirectory"), form, "T_SAVE_FOLDER");
    extension_ = edit(QStringLiteral("DefaultExtension"));
    form->addRow(keyed_label("T_DEFAULT_EXTENSION", QStringLiteral(":")), extension_);
    filter_files_ = check(QStringLiteral("FilterFiles"), "T_FILTER_FILES_BY_EXTENSION");
    form->addRow(QString(), filter_files_);
    backup_dir_ = folder_row(page, QStringLiteral("BackupDirectory"), form, "T_BACKUP_DIRECTORY");
    return page;
}

QWidget* MachineSettingsDialog::machine_page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Machine"));
    auto* form = new QFormLayout(page);
    strip_comments_ = check(QStringLiteral("StripComments"), "T_STRIP_COMMENTS");
    start_comment_ = edit(QStringLiteral("StartCommentChar"));
    end_comment_ = edit(QStringLiteral("EndCommentChar"));
    form->addRow(QString(), strip_comments_);
    form->addRow(keyed_label("T_START_COMMENT", QStringLiteral(":")), start_comment_);
    form->addRow(keyed_label("T_END_COMMENT", QStringLiteral(":")), end_comment_);
    before_ = edit(QStringLiteral("BeforeString"));
    after_ = edit(QStringLiteral("AfterString"));
    strip_chars_ = edit(QStringLiteral("StripChars"));
    punch_wait_ = edit(QStringLiteral("PunchWait"));
    strip_blank_ = check(QStringLiteral("StripBlankLines"), "T_STRIP_BLANK_LINES");
    form->addRow(keyed_label("T_BEFORE_STRING", QStringLiteral(":")), before_);
    form->addRow(keyed_label("T_AFTER_STRING", QStringLiteral(":")), after_);
    form->addRow(keyed_label("T_STRIP_CHARACTERS_FIELD", QStringLiteral(":")), strip_chars_);
    form->addRow(keyed_label("T_CHARACTER_DELAY_MILLISECONDS", QStringLiteral(":")), punch_wait_);
    form->addRow(QString(), strip_blank_);
    return page;
}

QWidget* MachineSettingsDialog::start_end_page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("StartAndEnd"));
    auto* layout = new QVBoxLayout(page);
    wait_for_signal_ = check(QStringLiteral("WaitForSignal"), "T_WAIT_FOR_START_SIGNAL");
    send_char20_ = new QCheckBox;
    send_char20_->setObjectName(QStringLiteral("SendChar20"));
    follow_language(send_char20_, [this] { send_char20_->setText(text_of("T_SEND") + ' ' + text_of("T_CHAR_20")); });
    auto* ends = keyed_group("T_END_OF_RECEIVE");
    auto* form = new QFormLayout(ends);
    char20_ = check(QStringLiteral("Char20"), "T_CHAR_20");
    second_percent_ = check(QStringLiteral("SecondPercent"), "T_SECOND_PERCENT");
    end_on_string_ = with_text(new QCheckBox, "T_STRING", QStringLiteral(":"));
    end_on_string_->setObjectName(QStringLiteral("EndOnString"));
    end_string_ = edit(QStringLiteral("EndOfReceiveText"));
    after_timer_ = check(QStringLiteral("AfterReceiveTimer"), "T_SECONDS_AFTER");
    eof_time_ = edit(QStringLiteral("EOFTime"));
    end_char34_ = with_text(new QCheckBox, "T_CHARS", QStringLiteral(" #3, #4"));
    end_char34_->setObjectName(QStringLiteral("EndChar34CheckBox"));
    form->addRow(char20_);
    form->addRow(second_percent_);
    form->addRow(end_on_string_, end_string_);
    form->addRow(after_timer_, eof_time_);
    form->addRow(end_char34_);
    // End on CHAR 20 and End on second percent exclude each other. Checking one unchecks the
    // other, while unchecking changes nothing.
    connect(char20_, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            second_percent_->setChecked(false);
    });
    connect(second_percent_, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            char20_->setChecked(false);
    });
    layout->addWidget(wait_for_signal_);
    layout->addWidget(ends);
    layout->addWidget(send_char20_);
    layout->addStretch(1);
    return page;
}

QWidget* MachineSettingsDialog::auto_serve_page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("AutoServe"));
    auto* form = new QFormLayout(page);
    auto_serve_ = check(QStringLiteral("AutoServe1"), "T_USE_AUTO_SERVE_DNC");
    // Any click on Auto Serve sets this flag. With it set, save() stores the settings during a
    // transfer without asking first.
    connect(auto_serve_, &QCheckBox::clicked, this, [this] { auto_serve_toggled_ = true; });
    form->addRow(QString(), auto_serve_);
    get_ = edit(QStringLiteral("GetFileEdit"));
    save_cmd_ = edit(QStringLiteral("SaveFileEdit"));
    log_ = edit(QStringLiteral("GetLogEdit"));
    reset_ = edit(QStringLiteral("ResetEdit"));
    auto_save_ = edit(QStringLiteral("AutoSaveEdit"));
    log_prog_ = edit(QStringLiteral("LogProgNumber"));
    form->addRow(keyed_label("T_GET_FILE", QStringLiteral(":")), get_);
    form->addRow(keyed_label("T_SAVE_FILE", QStringLiteral(":")), save_cmd_);
    form->addRow(keyed_label("T_GET_LOG", QStringLiteral(":")), log_);
    form->addRow(keyed_label("T_RESET", QStringLiteral(":")), reset_);
    form->addRow(keyed_label("T_AUTO_SAVE", QStringLiteral(":")), auto_save_);
    form->addRow(keyed_label("T_LOG_PROGRAM_NUMBER_FIELD", QStringLiteral(":")), log_prog_);
    return page;
}

QWidget* MachineSettingsDialog::editor_page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Editor"));
    auto* group = keyed_group("T_RENUMBER");
    auto* form = new QFormLayout(group);
    start_number_ = edit(QStringLiteral("StartNumber"));
    increment_ = edit(QStringLiteral("Increment"));
    // Only digits can be typed here, while the start number accepts an arithmetic text.
    increment_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), increment_));
    existing_only_ = check(QStringLiteral("ExistingOnly"), "T_EXISTING_ONLY");
    add_spaces_ = check(QStringLiteral("AddSpacesCheckbox"), "T_ADD_SPACES");
    include_comments_ = check(QStringLiteral("IncludeComments"), "T_INCLUDE_COMMENTS");
    form->addRow(keyed_label("T_START_NUMBER", QStringLiteral(":")), start_number_);
    form->addRow(keyed_label("T_INCREMENT", QStringLiteral(":")), increment_);
    form->addRow(QString(), existing_only_);
    form->addRow(QString(), add_spaces_);
    form->addRow(QString(), include_comments_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

QWidget* MachineSettingsDialog::scripts_page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("OutputFilter"));
    auto* form = new QFormLayout(page);
    input_script_ = file_row(page, QStringLiteral("InputScriptEdit"), form, "T_INPUT_LINE_SCRIPT", 1);
    output_script_ = file_row(page, QStringLiteral("OutputScriptEdit"), form, "T_OUTPUT_LINE_SCRIPT", 2);
    send_script_ = file_row(page, QStringLiteral("SendScriptEdit"), form, "T_SEND_BUTTON_SCRIPT", 3);
    receive_script_ = file_row(page, QStringLiteral("ReceiveScriptEdit"), form, "T_RECEIVE_BUTTON_SCRIPT", 4);
    return page;
}

QWidget* MachineSettingsDialog::advanced_page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("Advanced"));
    auto* form = new QFormLayout(page);
    use_subs_ = check(QStringLiteral("UseSubprograms"), "T_USE_SUB_PROGRAMS");
    use_loop_ = check(QStringLiteral("UseLOOP"), "T_USE_LOOP_COMMAND");
    form->addRow(QString(), use_subs_);
    form->addRow(QString(), use_loop_);
    char_trans_ = file_row(page, QStringLiteral("CharTransEdit"), form, "T_TRANSLATION_FILE", 0);
    // textEdited covers typing. textChanged while the dialog is visible also covers a file picked
    // with the browse button. fill blocks both and then clears the flag.
    connect(char_trans_, &QLineEdit::textEdited, this, [this] { translation_file_changed_ = true; });
    connect(char_trans_, &QLineEdit::textChanged, this, [this] {
        if (isVisible())
            translation_file_changed_ = true;
    });
    return page;
}

void MachineSettingsDialog::refresh_ports()
{
    // The typed port text is saved first and put back after the list is rebuilt, even when that
    // port is no longer present.
    const QString port_text = com_port_->currentText();
    com_port_->clear();
    device_->clear();
    // Entry 0 carries an empty path and stands for the configured port, not for a device.
    device_->addItem(text_of("T_AS_CONFIGURED"), QString());
    QStringList numbers;
    for (int n : present_com_ports())
        numbers << QString::number(n);
    for (const PortChoice& c : present_ports()) {
        device_->addItem(port_choice_text(c), c.path);
        // A device's COM number is added only when it is positive and not yet listed, so each
        // number appears once.
        if (c.com_port > 0 && !numbers.contains(QString::number(c.com_port)))
            numbers << QString::number(c.com_port);
    }
    // The numbers are sorted as integers, so "9" comes before "10".
    std::sort(numbers.begin(), numbers.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    com_port_->addItems(numbers);
    com_port_->setCurrentText(port_text);
    // A fresh device list drops any earlier device mapping until a device is picked again.
    map_device_->setChecked(false);
}

void MachineSettingsDialog::file_type_changed(int index)
{
    // The machine's file type follows the list at once, as the frame's
    // buttons and the menu depend on it.
    if (machine_exists(machine_))
        machine_record(machine_).file_type = index;
    // Binary disables every serial-format group and forces the handshake to none, and it unchecks
    // Auto Serve and Wait for Start Signal. Of the four types, only the normal type leaves Auto
    // Serve enabled.
    const bool text = index != FileBinary;
    for (QWidget* w : format_controls_)
        w->setEnabled(text);
    if (!text) {
        check_id(handshake_, HandshakeNone);
        auto_serve_->setChecked(false);
        wait_for_signal_->setChecked(false);
    }
    auto_serve_->setEnabled(index == FileNormal);
}

void MachineSettingsDialog::fill(int i)
{
    machine_ = i;
    const MachineSettingsRecord& r = machine_record(i);
    // The change flags begin each fill cleared, so only the user's actions after it count.
    auto_serve_toggled_ = false;
    translation_file_changed_ = false;
    machine_label_->setText(r.global_machinename);
    // The port lists are rebuilt before the stored port is put in, so the stored number ends up as
    // the combo text.
    refresh_ports();
    const QString rate = QString::number(r.comm_baud_rate);
    // A rate that is not in the list is shown as typed text, and the combo's index stays -1.
    baud_->setCurrentIndex(baud_->findText(rate));
    if (baud_->currentIndex() < 0)
        baud_->setEditText(rate);
    com_port_->setCurrentText(QString::number(r.comm_port));
    file_type_->setCurrentIndex(std::clamp(r.file_type, 0, 3));
    check_id(parity_, r.comm_parity.unicode());
    check_id(data_bits_, r.comm_data_bits);
    check_id(stop_bits_, r.comm_stop_bits);
    check_id(eob_, r.EOB_type);
    check_id(format_, r.punch_format);
    // A binary machine shows no handshake whatever its stored value is, the same as
    // file_type_changed does.
    check_id(handshake_, r.file_type == FileBinary ? int(HandshakeNone) : r.comm_handshake);
    for (QWidget* w : format_controls_)
        w->setEnabled(r.file_type != FileBinary);
    auto_serve_->setChecked(r.file_type == FileNormal && r.auto_dnc_flag);
    auto_serve_->setEnabled(r.file_type == FileNormal);

    read_dir_->setText(r.DefaultReadDirectory);
    save_dir_->setText(r.DefaultSaveDirectory);
    extension_->setText(r.DefaultExtension);
    filter_files_->setChecked(r.FilterFiles);
    backup_dir_->setText(r.backup_directory);
    strip_comments_->setChecked(r.StripComments);
    start_comment_->setText(r.StartCommentChar);
    end_comment_->setText(r.EndCommentChar);
    before_->setText(r.BeforeString);
    after_->setText(r.AfterString);
    strip_chars_->setText(r.StripChars);
    punch_wait_->setText(QString::number(r.punch_wait));
    strip_blank_->setChecked(r.StripBlankLines);
    wait_for_signal_->setChecked(r.WaitForSignalChecked);
    char20_->setChecked(r.EndChar20);
    // If both end conditions are stored, CHAR 20 wins, which keeps the two checkboxes exclusive.
    second_percent_->setChecked(r.EndSecondPercent && !r.EndChar20);
    end_on_string_->setChecked(r.EndOnString);
    end_string_->setText(r.EndofReceiveString);
    after_timer_->setChecked(r.AfterReceiveTimer);
    eof_time_->setText(QString::number(r.AutoReceiveSeconds));
    end_char34_->setChecked(r.EndChar34);
    send_char20_->setChecked(r.SendChar20);
    get_->setText(r.GetCommand);
    save_cmd_->setText(r.SaveCommand);
    log_->setText(r.LogCommand);
    reset_->setText(r.ResetCommand);
    auto_save_->setText(r.AutoSaveCommand);
    log_prog_->setText(r.LogProgNumber);
    start_number_->setText(QString::number(r.RenumberStart));
    increment_->setText(QString::number(r.RenumberIncrement));
    existing_only_->setChecked(r.ExistingOnly);
    add_spaces_->setChecked(r.AddSpaces);
    include_comments_->setChecked(r.IncludeComments);
    input_script_->setText(r.ReceiveLineScript);
    output_script_->setText(r.SendLineScript);
    send_script_->setText(r.SendButtonScript);
    receive_script_->setText(r.ReceiveButtonScript);
    use_subs_->setChecked(r.UseSubprograms);
    use_loop_->setChecked(r.UseLOOP);
    {
        // The blocker keeps this setText from firing textChanged, so loading the stored file does
        // not count as changing it.
        QSignalBlocker block(char_trans_);
        char_trans_->setText(r.CharTransFile);
    }
    // The flag is cleared again, so it is false once fill returns whatever was signalled during
    // the fill.
    translation_file_changed_ = false;
}

void MachineSettingsDialog::settings_into(MachineSettingsRecord& r) const
{
    const MachineSettingsRecord& now = machine_record(machine_);
    // What the dialog has no control for keeps the machine's value.
    r.global_machinename = now.global_machinename;
    r.in_buffer = now.in_buffer;
    r.out_buffer = now.out_buffer;
    r.SelectStart = now.SelectStart;
    r.MAX_LOG = now.MAX_LOG;
    r.sub_file_prefix = now.sub_file_prefix;
    r.AutoSavePrefix = now.AutoSavePrefix;
    r.send_char_or_line = now.send_char_or_line;

    bool ok = false;
    // Example: "9600" gives 9600, while "abc" or an empty text gives 4800.
    const int rate = baud_->currentText().trimmed().toInt(&ok);
    r.comm_baud_rate = ok ? rate : 4800;
    // The port is an arithmetic text: "3+1" gives 4, and any result outside 1 to 255, including a
    // failed evaluation (0), gives 1.
    const int port = rounded(evaluated(com_port_->currentText()));
    r.comm_port = port < 1 || port > 255 ? 1 : port;
    // A group with no checked button keeps the machine's current value, which happens after
    // check_id was given an unknown id.
    auto id = [](QButtonGroup* g, int keep) { return g->checkedId() == -1 ? keep : g->checkedId(); };
    r.punch_format = id(format_, now.punch_format);
    r.comm_handshake = id(handshake_, now.comm_handshake);
    r.comm_parity = QChar(char16_t(id(parity_, now.comm_parity.unicode())));
    r.comm_data_bits = id(data_bits_, now.comm_data_bits);
    r.comm_stop_bits = id(stop_bits_, now.comm_stop_bits);
    r.EOB_type = id(eob_, now.EOB_type);
    // An index of -1, when no file type is chosen, is stored as 0.
    r.file_type = std::max(0, file_type_->currentIndex());
    if (r.file_type == FileBinary) {
        r.auto_dnc_flag = false;
        r.comm_handshake = HandshakeNone;
        r.WaitForSignalChecked = false;
    } else {
        r.auto_dnc_flag = r.file_type == FileNormal && auto_serve_->isChecked();
        // Auto Serve always implies Wait for Start Signal, and the checkbox only adds to that.
        r.WaitForSignalChecked = r.auto_dnc_flag || wait_for_signal_->isChecked();
    }
    // Example: "250" is stored as 100, "-3" as 0, and "12.5" rounds to 12.
    r.punch_wait = std::clamp(rounded(evaluated(punch_wait_->text())), 0, 100);
    r.DefaultReadDirectory = normalize_folder(read_dir_->text()).trimmed();
    r.DefaultSaveDirectory = normalize_folder(save_dir_->text()).trimmed();
    r.backup_directory = normalize_folder(backup_dir_->text()).trimmed();
    r.DefaultExtension = normalize_extension(extension_->text());
    r.BeforeString = before_->text();
    r.AfterString = after_->text();
    r.StartCommentChar = start_comment_->text();
    r.EndCommentChar = end_comment_->text();
    r.StripComments = strip_comments_->isChecked();
    r.StripBlankLines = strip_blank_->isChecked();
    r.GetCommand = get_->text();
    r.SaveCommand = save_cmd_->text();
    r.LogCommand = log_->text();
    r.ResetCommand = reset_->text();
    r.AutoSaveCommand = auto_save_->text();
    r.LogProgNumber = log_prog_->text();
    r.StripChars = strip_chars_->text();
    r.SendChar20 = send_char20_->isChecked();
    r.EndChar34 = end_char34_->isChecked();
    r.EndChar20 = char20_->isChecked();
    r.EndSecondPercent = second_percent_->isChecked();
    r.EndOnString = end_on_string_->isChecked();
    r.UseSubprograms = use_subs_->isChecked();
    r.UseLOOP = use_loop_->isChecked();
    r.EndofReceiveString = end_string_->text();
    // Filtering by extension is stored only when there is an extension to filter by.
    r.FilterFiles = filter_files_->isChecked() && !r.DefaultExtension.isEmpty();
    r.ReceiveLineScript = input_script_->text();
    r.SendLineScript = output_script_->text();
    r.SendButtonScript = send_script_->text();
    r.ReceiveButtonScript = receive_script_->text();
    const int start = rounded(evaluated(start_number_->text()));
    // A start outside 1 to 100 becomes 5. "0.5" rounds to 0, so it also becomes 5.
    r.RenumberStart = start < 1 || start > 100 ? 5 : start;
    const int increment = rounded(evaluated(increment_->text()));
    // An increment of 0 is allowed here, unlike a start of 0; anything above 100 becomes 5.
    r.RenumberIncrement = increment < 0 || increment > 100 ? 5 : increment;
    r.ExistingOnly = existing_only_->isChecked();
    r.AddSpaces = add_spaces_->isChecked();
    r.IncludeComments = include_comments_->isChecked();
    r.AfterReceiveTimer = after_timer_->isChecked();
    // The seconds are truncated rather than rounded: "2.9" gives 2, and anything outside 0 to 30
    // gives 0.
    const int seconds = int(std::trunc(evaluated(eof_time_->text())));
    r.AutoReceiveSeconds = seconds < 0 || seconds > 30 ? 0 : seconds;
    // The translation file is taken from the field only when it was changed and the format is
    // Other. Otherwise the stored file is kept.
    r.CharTransFile = translation_file_changed_ && r.punch_format == PunchOther ? char_trans_->text()
                                                                                 : now.CharTransFile;
}

bool MachineSettingsDialog::save()
{
    const int i = machine_;
    if (!machine_exists(i))
        return false;
    MachineSettingsRecord& r = machine_record(i);
    // During a transfer the user is asked first. Answering Yes runs reset_action on the machine
    // before storing. Clicking Auto Serve in this session skips the question.
    if (machine_transferring(i) && !auto_serve_toggled_) {
        if (show_message(text_of("T_CANNOT_SAVE_WHEN_SENDING"), text_of("T_CANCEL_SEND"), MsgYesNo)
            != ResultYes)
            return true;  // the dialog closes; nothing is stored
        reset_action(i);
    }
    // The dialog's values are built into a separate record, and store_machine_settings gets that
    // record together with the machine index.
    MachineSettingsRecord candidate;
    settings_into(candidate);
    MachineSettingsChange change;
    change.settings = &candidate;
    change.translation_file_changed = translation_file_changed_;
    // The device path goes along only while the mapping box is checked. Entry 0 gives an empty
    // path.
    if (map_device_->isChecked())
        change.com_port_device = device_->currentData().toString();
    const SettingsSaveResult result = store_machine_settings(i, change);
    // The corrected values show in the controls.
    com_port_->setCurrentText(QString::number(candidate.comm_port));
    extension_->setText(candidate.DefaultExtension);
    punch_wait_->setText(QString::number(candidate.punch_wait));
    if (!result.saved) {
        show_message(result.title, result.message, MsgOk);
        return false;
    }
    // auto_dnc_flag is read from the live record after the store and passed to
    // apply_machine_settings, which applies the settings to the running machine.
    const bool auto_before = r.auto_dnc_flag;
    apply_machine_settings(i, auto_before);
    auto_serve_toggled_ = false;
    return true;
}

}  // namespace tolvane
