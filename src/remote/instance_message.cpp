/*
 * Encodes and decodes frames of the instance socket. Each frame has a 12-byte little-endian header
 * followed by its payload. take_frame cuts whole frames off the front of a receive buffer, and the
 * text helpers pull names out of data-frame records.
 */
#include "remote/instance_message.h"

#include <QtEndian>

namespace tolvane::instance {
namespace {

constexpr int kHeaderBytes = 12;

void put_word(QByteArray& out, quint32 value)
{
    char word[4];
    qToLittleEndian(value, word);
    out.append(word, 4);
}

// The text between the first `open` and the next `close`, each missing
// mark widening to the start or the end.
QString between(const QString& text, QChar open, QChar close)
{
    // For the text "a.nc" <Mill> with '<' and '>', this returns "Mill"; with no '<', it reads from
    // index 0.
    const qsizetype first = text.indexOf(open);
    const qsizetype start = first < 0 ? 0 : first + 1;
    const qsizetype end = text.indexOf(close, start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

}  // namespace

QByteArray encode_frame(const Frame& frame)
{
    QByteArray out;
    out.reserve(kHeaderBytes + frame.bytes.size());
    put_word(out, frame.kind);
    put_word(out, frame.code);
    put_word(out, quint32(frame.bytes.size()));
    out.append(frame.bytes);
    return out;
}

Frame data_frame(quint32 code, const QString& text)
{
    Frame f{KindData, code, {}};
    f.bytes.reserve(2 * text.size() + 1);
    for (const QChar c : text) {
        // Each UTF-16 unit is written low byte first, then high byte.
        f.bytes.append(char(c.unicode() & 0xff));
        f.bytes.append(char(c.unicode() >> 8));
    }
    f.bytes.append('\0');  // half of the NUL character is counted
    return f;
}

std::optional<Frame> take_frame(QByteArray& buffer, bool* bad)
{
    *bad = false;
    if (buffer.size() < kHeaderBytes)
        return std::nullopt;
    const uchar* head = reinterpret_cast<const uchar*>(buffer.constData());
    Frame f;
    f.kind = qFromLittleEndian<quint32>(head);
    f.code = qFromLittleEndian<quint32>(head + 4);
    const quint32 count = qFromLittleEndian<quint32>(head + 8);
    // The header is checked before the body arrives, so an oversized count or a kind outside 1 to
    // 3 is rejected without buffering its bytes.
    if (count > kMaxFrameBytes || f.kind < KindData || f.kind > KindResult) {
        *bad = true;
        return std::nullopt;
    }
    // An incomplete body leaves the buffer untouched; the next call reads the header again.
    if (buffer.size() < kHeaderBytes + qsizetype(count))
        return std::nullopt;
    f.bytes = buffer.mid(kHeaderBytes, count);
    buffer.remove(0, kHeaderBytes + count);
    return f;
}

QString record_text(const QByteArray& bytes)
{
    QString text;
    // Integer division drops the odd trailing byte: a 5-byte record for "ab" gives 2 units.
    const qsizetype units = bytes.size() / 2;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = char16_t(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8));
        if (u == 0)
            break;
        text.append(QChar(u));
    }
    return text;
}

QString load_file_name(const QString& text)
{
    QString name = text;
    // For example, "C:\x.nc" extra gives C:\x.nc; text without quotes is returned whole, only
    // trimmed.
    if (const qsizetype q = name.indexOf('"'); q >= 0)
        name.remove(0, q + 1);
    if (const qsizetype q = name.indexOf('"'); q >= 0)
        name.truncate(q);
    return name.trimmed();
}

FileForMachine file_for_machine(const QString& text)
{
    return {between(text, '"', '"'), between(text, '<', '>')};
}

}  // namespace tolvane::instance
