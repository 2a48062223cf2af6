#pragma once
// The settings and run-time state of one machine. Settings (loaded from the
// machine's section of dnc.ini) and run-time fields live side by side; the
// fields that steer one thread from another are atomics, every other field is
// touched by one thread at a time.

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>

namespace tolvane {

using TransArray = std::array<std::uint8_t, 256>;

enum PunchFormat : int { PunchAscii = 1, PunchOther = 2, PunchIso = 3 };
enum Handshake : int { HandshakeXonXoff = 0, HandshakeNone = 1, HandshakeDripXon = 2,
                       HandshakeDtr = 3, HandshakeRtsCts = 4 };
enum FileType : int { FileNormal = 0, FileBinary = 1, FileMazatrol = 2, FileMazatrolT1 = 3 };

// Auto-serve request codes carried in receive_or_send.
enum RequestCode : int { RequestWait = 0, RequestSend = 101, RequestReceive = 102,
                         RequestReset = 103, RequestSaveReception = 104 };

struct MachineSettingsRecord {
    int punch_format = 0;
    int comm_handshake = 0;
    int punch_wait = 0;
    int comm_port = 0;
    int comm_baud_rate = 0;
    QChar comm_parity;
    int comm_data_bits = 0;
    int comm_stop_bits = 0;
    int EOB_type = 0;
    bool WaitForSignalChecked = false;
    bool auto_dnc_flag = false;
    bool SelectStart = false;
    QString BeforeString;
    QString AfterString;
    QString DefaultExtension;
    QString DefaultReadDirectory;
    QString DefaultSaveDirectory;
    QString EndofReceiveString;
    bool StripComments = false;
    QString StartCommentChar;
    QString EndCommentChar;
    bool StripBlankLines = false;
    bool EndChar34 = false;
    bool EndChar20 = false;
    bool EndSecondPercent = false;
    bool EndOnString = false;
    bool SendChar20 = false;
    bool UseSubprograms = false;
    bool UseLOOP = false;
    QString GetCommand;
    QString SaveCommand;
    QString LogCommand;
    QString ResetCommand;
    QString AutoSaveCommand;
    QString LogProgNumber;
    QString StripChars;
    int MaxLog = 0;
    int send_char_or_line = 0;
    int in_buffer = 0;
    int out_buffer = 0;
    bool FilterFiles = false;
    bool always_init_comm = false;
    QString SendButtonScript;
    QString ReceiveButtonScript;
    QString SendLineScript;
    QString ReceiveLineScript;
    bool AfterReceiveTimer = false;
    int AutoReceiveSeconds = 0;
    std::atomic<bool> punching{false};
    std::atomic<bool> waiting_for_cts_to_punch{false};
    std::array<bool, 4> compiled{};  // input line, output line, send, receive script
    bool auto_receive_flag = false;
    std::atomic<int> receive_or_send{0};
    bool first_time_flag = false;
    std::atomic<bool> end_program_flag{false};
    std::atomic<bool> waiting_for_xon_to_punch{false};
    bool receive_button_flag = false;
    bool clear_button_flag = false;
    bool send_button_flag = false;
    bool first_punch = false;
    bool looking_for_second_percent_sign = false;
    QString nc_filename;
    std::atomic<bool> abort2{false};
    QString translated_strip_chars_string;
    int MAX_LOG = 0;
    std::atomic<bool> is_doing_binary{false};
    int RenumberStart = 0;
    int RenumberIncrement = 0;
    bool ExistingOnly = false;
    bool AddSpaces = false;
    bool IncludeComments = false;
    std::atomic<bool> xon{false};
    std::atomic<bool> direct_file{false};
    int xon_counter = 0;
    QString save_filename;
    bool is_first_line = false;
    bool is_last_line = false;
    QString global_string1;
    QString global_filename;
    QString global_machinename;
    int global_end_line = 0;
    int global_loop_count = 0;
    int global_number_of_loops = 0;
    QString global_basic_line;
    int global_line_index = 0;
    int global_last_line_counter = 0;
    bool global_ignore_editor_click = false;
    int global_input_line_number = 0;
    std::atomic<bool> global_skip_basic_flag{false};  // read by the send worker
    QString global_check_xon_str;
    bool send_xon_flag = false;
    bool skip_finish_recieving_flag = false;
    std::atomic<bool> receiving_flag{false};
    std::atomic<bool> exit_loops_flag{false};
    bool trigger_autosave_flag = false;
    int file_type = 0;
    std::atomic<bool> binary_abort{false};
    QString backup_directory;
    int subprogram_number = 0;
    int current_sub_level = 0;
    std::array<int, 6> save_return_line_index{};  // entries 1 ... 5 are used
    bool end_on_char_flag = false;
    bool ok_to_close_flag = false;
    std::atomic<bool> ok_to_save_settings_flag{false};
    bool memo_modified = false;
    QString sub_file_prefix;
    QString mazak_RXChar_receive_string;
    QString mazak_send_out_string;
    int mazak_pA_count = 0;
    bool mazak_current_block_flag = false;
    int mazak_receive_block_count = 0;
    int mazak_send_block_count = 0;
    int mazak_control_type = 0;
    int global_script_file_counter = 0;
    bool global_script_file_flag = false;
    bool global_skip_script_load = false;
    bool RepeatSend = false;
    // LoopTask: the worker of the current send is owned by the machine's send engine.
    std::atomic<bool> punch_thread_run{false};
    int pause_write_flag = 0;
    QString CharTransFile;
    TransArray trans_chars_out{};
    TransArray trans_chars_in{};
    std::atomic<bool> winsoft_xon_flag{false};
    QString AutoSavePrefix;

    // Bumped by every action that starts, re-arms or stops a transfer (Send,
    // Receive, Clear, Stop, Reset). A hand-over that an ended transfer queued
    // for the main thread does nothing once it has changed, so it can never
    // change the state of the transfer after it.
    std::atomic<unsigned> transfer_epoch{0};
    // A DC1 that arrived after a reception's end condition, before the send
    // that answers it waits for its start signal: the send starts at once.
    std::atomic<bool> early_start_signal{false};
    // Set by a reception's end condition: the line ends and the DC4 that
    // finish that punch still belong to it and start no new reception. Any
    // other character clears it. Receive lock.
    bool end_trailer = false;
};

}  // namespace tolvane
