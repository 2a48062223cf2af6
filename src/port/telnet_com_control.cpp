/*
 * Implements the client side of Telnet with the COM port option, with no socket code. start and
 * the encoding helpers produce wire bytes. feed runs a byte-at-a-time state machine whose state
 * (state_, verb_, sb_, last_was_cr_) carries over between calls, so an IAC sequence split across
 * two reads decodes correctly. Verbs go to negotiate, which updates the option flags and queues
 * refusals. Complete subnegotiations go to subnegotiation, which turns COM port notifications into
 * Items, interleaved with the Data items in wire order.
 */
#include "port/telnet_com_control.h"

namespace tolvane {

using namespace telnet;

namespace {

QByteArray verb(uint8_t v, uint8_t option)
{
    QByteArray b;
    b.append(char(kIac));
    b.append(char(v));
    b.append(char(option));
    return b;
}

}  // namespace

QByteArray TelnetComControl::start()
{
    return verb(kWill, kBinary) + verb(kDo, kBinary) + verb(kWill, kSuppressGoAhead) + verb(kDo, kSuppressGoAhead) +
           verb(kWill, kComPort);
}

QByteArray TelnetComControl::encode_data(const char* data, qsizetype size)
{
    QByteArray out;
    // Leaves headroom for doubled IAC bytes and CR NUL pairs; QByteArray still grows if more are
    // needed.
    out.reserve(size + size / 16 + 4);
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        out.append(c);
        if (uint8_t(c) == kIac)
            out.append(c);
        else if (c == '\r' && !we_binary_)
            out.append('\0');
    }
    return out;
}

QByteArray TelnetComControl::command(uint8_t code, const QByteArray& value)
{
    QByteArray b;
    b.append(char(kIac));
    b.append(char(kSb));
    b.append(char(kComPort));
    b.append(char(code));
    // Only the value is escaped. The code byte is written raw, and the trailing IAC SE must stay
    // unescaped to close the subnegotiation.
    for (char c : value) {
        b.append(c);
        if (uint8_t(c) == kIac)
            b.append(c);
    }
    b.append(char(kIac));
    b.append(char(kSe));
    return b;
}

QByteArray TelnetComControl::baud_command(uint32_t baud)
{
    // Four bytes in network order: 9600 = 0x00002580 gives 00 00 25 80.
    QByteArray v(4, '\0');
    v[0] = char(baud >> 24);
    v[1] = char(baud >> 16);
    v[2] = char(baud >> 8);
    v[3] = char(baud);
    return command(SetBaudRate, v);
}

void TelnetComControl::add_data(QList<Item>& items, char c)
{
    // Without binary from the server, CR travels as CR NUL: the NUL is not data.
    const bool was_cr = last_was_cr_;
    // Updated for every data byte, including a NUL that is dropped, so CR NUL NUL keeps the second
    // NUL.
    last_was_cr_ = c == '\r';
    if (c == '\0' && was_cr && !they_binary_)
        return;
    // Consecutive data bytes are merged into one Data item. A notification in between starts a new
    // item, which keeps the order.
    if (items.isEmpty() || items.last().kind != Item::Data)
        items.append(Item {Item::Data, {}, 0});
    items.last().bytes.append(c);
}

void TelnetComControl::feed(const char* data, qsizetype size, QList<Item>& items, QByteArray& answers)
{
    for (qsizetype i = 0; i < size; ++i) {
        const uint8_t c = uint8_t(data[i]);
        switch (state_) {
        case State::Data:
            if (c == kIac)
                state_ = State::Iac;
            else
                add_data(items, char(c));
            break;
        case State::Iac:
            if (c == kIac) {
                // IAC IAC is a single literal 0xFF data byte.
                add_data(items, char(c));
                state_ = State::Data;
            } else if (c == kWill || c == kWont || c == kDo || c == kDont) {
                verb_ = c;
                state_ = State::Verb;
            } else if (c == kSb) {
                sb_.clear();
                state_ = State::Sb;
            } else {
                state_ = State::Data;  // NOP, GA, AYT and the like: nothing for a serial line
            }
            break;
        case State::Verb:
            negotiate(verb_, c, items, answers);
            state_ = State::Data;
            break;
        // Subnegotiation bytes beyond 64 are dropped silently. The later IAC SE still ends the
        // sequence.
        case State::Sb:
            if (c == kIac)
                state_ = State::SbIac;
            else if (sb_.size() < 64)
                sb_.append(char(c));
            break;
        case State::SbIac:
            if (c == kSe) {
                subnegotiation(items);
                state_ = State::Data;
            } else {
                if (c == kIac && sb_.size() < 64)
                    sb_.append(char(c));
                state_ = State::Sb;
            }
            break;
        }
    }
}

void TelnetComControl::negotiate(uint8_t v, uint8_t option, QList<Item>& items, QByteArray& answers)
{
    // Options we asked for are switched on or off by the answer without a
    // reply; any other request is refused, which never loops.
    switch (v) {
    case kDo:
        if (option == kBinary)
            we_binary_ = binary_answered_ = true;
        else if (option == kSuppressGoAhead)
            we_sga_ = true;
        else if (option == kComPort) {
            // The accepted flag guards the item, so a repeated DO COM_PORT reports acceptance
            // once.
            if (!com_port_accepted_)
                items.append(Item {Item::ComPortAccepted, {}, 0});
            com_port_accepted_ = com_port_answered_ = true;
        } else
            answers += verb(kWont, option);
        break;
    case kDont:
        if (option == kBinary) {
            we_binary_ = false;
            binary_answered_ = true;
        }
        else if (option == kSuppressGoAhead)
            we_sga_ = false;
        else if (option == kComPort) {
            // Reports refusal when acceptance is withdrawn or when this is the first answer. A
            // repeated DONT after a refusal adds nothing.
            if (com_port_accepted_ || !com_port_answered_)
                items.append(Item {Item::ComPortRefused, {}, 0});
            com_port_accepted_ = false;
            com_port_answered_ = true;
        }
        break;
    case kWill:
        if (option == kBinary)
            they_binary_ = true;
        else if (option == kSuppressGoAhead)
            they_sga_ = true;
        else
            answers += verb(kDont, option);  // e.g. echo: a serial line echoes nothing
        break;
    case kWont:
        if (option == kBinary)
            they_binary_ = false;
        else if (option == kSuppressGoAhead)
            they_sga_ = false;
        break;
    default:
        break;
    }
}

void TelnetComControl::subnegotiation(QList<Item>& items)
{
    // A subnegotiation for another option, or one without a command byte, is ignored.
    if (sb_.size() < 2 || uint8_t(sb_[0]) != kComPort)
        return;
    const uint8_t code = uint8_t(sb_[1]);
    // Commands with no value byte read as value 0.
    const uint8_t value = sb_.size() > 2 ? uint8_t(sb_[2]) : 0;
    // Servers answer with code + 100; some send the client codes.
    const uint8_t c = code > kServerOffset ? uint8_t(code - kServerOffset) : code;
    switch (c) {
    case NotifyLineState:
        // One line-state value can yield both a Break and a LineError item.
        if (value & kLineBreak)
            items.append(Item {Item::Break, {}, value});
        if (value & (kLineFraming | kLineParity | kLineOverrun))
            items.append(Item {Item::LineError, {}, value});
        break;
    case NotifyModemState: items.append(Item {Item::ModemState, {}, value}); break;
    case FlowControlSuspend: items.append(Item {Item::Suspend, {}, 0}); break;
    case FlowControlResume: items.append(Item {Item::Resume, {}, 0}); break;
    default: break;  // acknowledgements of our settings
    }
}

}  // namespace tolvane
