#pragma once
// Telnet with the COM port control option, as device servers speak it: the
// client asks for binary transmission both ways and offers the COM port
// option; once the server accepts it, line settings, modem lines, purges and
// flow control travel as subnegotiations, and the server tells of modem-line
// and line-state changes. Data bytes 0xFF (IAC) are doubled on the wire both
// ways.
//
// TelnetComControl is the protocol alone, free of sockets: encode() turns
// data and commands into wire bytes, feed() turns wire bytes into data and
// notifications, in their order, and collects the answers that negotiation
// needs.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace tolvane {

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kComPort = 44;

// COM port option commands from the client; the server answers with code + 100.
enum ComCommand : uint8_t {
    SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5,
    NotifyLineState = 6, NotifyModemState = 7, FlowControlSuspend = 8, FlowControlResume = 9,
    SetLineStateMask = 10, SetModemStateMask = 11, PurgeData = 12,
};
constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
enum ControlValue : uint8_t {
    OutboundNoFlow = 1, OutboundXonXoff = 2, OutboundHardware = 3,
    DtrOn = 8, DtrOff = 9, RtsOn = 11, RtsOff = 12,
    InboundNoFlow = 14, InboundXonXoff = 15, InboundHardware = 16,
};
// SET-PARITY values.
enum ParityValue : uint8_t { ParityNone = 1, ParityOdd = 2, ParityEven = 3 };
// PURGE-DATA values: the server's buffer of bytes from the line, of bytes to it.
enum PurgeValue : uint8_t { PurgeReceive = 1, PurgeTransmit = 2, PurgeBoth = 3 };

// Line-state and modem-state bits.
constexpr uint8_t kLineBreak = 0x10, kLineFraming = 0x08, kLineParity = 0x04, kLineOverrun = 0x02;
constexpr uint8_t kModemCts = 0x10;
}  // namespace telnet

class TelnetComControl {
public:
    struct Item {
        enum Kind {
            Data,            // bytes: received data, unescaped
            Break,           // the line reported a break
            LineError,       // framing, parity or overrun error (value: the line state)
            ModemState,      // value: the modem state bits
            Suspend,         // the server asks us to stop sending
            Resume,          // ... and to go on
            ComPortAccepted, // the server takes COM port commands from now on
            ComPortRefused,  // the server does not support them
        };
        Kind kind = Data;
        QByteArray bytes;
        uint8_t value = 0;
    };

    // What the client sends first: binary both ways, suppress go-ahead, the
    // COM port option offered.
    QByteArray start();

    // Data for the wire: IAC doubled; a CR followed by NUL while the server
    // has not agreed to binary from us.
    QByteArray encode_data(const char* data, qsizetype size);
    // One COM port command with its value (IAC in the value doubled).
    static QByteArray command(uint8_t code, const QByteArray& value);
    static QByteArray command(uint8_t code, uint8_t value) { return command(code, QByteArray(1, char(value))); }
    static QByteArray baud_command(uint32_t baud);

    // Decodes wire bytes; appends items in their order and, to `answers`,
    // what negotiation asks us to send back.
    void feed(const char* data, qsizetype size, QList<Item>& items, QByteArray& answers);

    bool com_port_accepted() const { return com_port_accepted_; }
    // The server has said whether it takes binary data from us.
    bool binary_answered() const { return binary_answered_; }

private:
    void negotiate(uint8_t verb, uint8_t option, QList<Item>& items, QByteArray& answers);
    void subnegotiation(QList<Item>& items);
    void add_data(QList<Item>& items, char c);

    enum class State { Data, Iac, Verb, Sb, SbIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    QByteArray sb_;
    bool last_was_cr_ = false;  // the last data byte received was CR

    // Our options (WILL) and the server's (DO) that we asked for, and
    // whether they are on.
    bool we_binary_ = false, they_binary_ = false, binary_answered_ = false;
    bool we_sga_ = false, they_sga_ = false;
    bool com_port_accepted_ = false, com_port_answered_ = false;
};

}  // namespace tolvane
