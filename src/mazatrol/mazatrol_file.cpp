/*
 * Reads, checks and converts Mazatrol program files at the byte level. BlockSource walks a file's
 * blocks in either layout, rebuilding wire blocks from Camware records with
 * block_from_camware_record. check_program_file drives a BlockSource and check_wire_block over a
 * whole file. describe_program_file reads fixed-size records itself, identifies the control from
 * record 0, then reads work number, block count and title from each program-opening record using
 * the control_types table. camware_record_from_block and t1_closing_record produce the bytes
 * written during a reception.
 */
#include "mazatrol/mazatrol_file.h"

#include "mazatrol/control_types.h"

#include <algorithm>

namespace tolvane::mazatrol {

namespace {

// check_wire_block strips exactly these three leading characters from a T1 block.
const QByteArray kT1Prefix("p08\x02", 4);
// check_program_file accepts a T1 block starting with this without checking it.
const QByteArray kT1Closing("p8A10\x02", 6);
const QString kDashes = QStringLiteral("---------------");
const QString kCrLf = QStringLiteral("\r\n");

bool is_upper_hex(char c)
{
    // Upper case only, unlike hex_value. Field parsing therefore rejects "3a1f", while the
    // checksum comparison accepts lower-case digits.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool all_upper_hex(QByteArrayView text)
{
    // Empty counts as not hex, so a field missing from a short record is shown as "0".
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!is_upper_hex(c))
            return false;
    return true;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Characters [pos, pos + n) of a record, shorter (or empty) past its end.
QByteArrayView field(QByteArrayView record, int pos, int n)
{
    // Out-of-range requests give an empty view rather than failing. For example, a 10-byte record
    // with pos 8 and n 4 gives 2 characters.
    if (pos < 0 || n <= 0 || pos >= record.size())
        return {};
    return record.sliced(pos, std::min<qsizetype>(n, record.size() - pos));
}

const ControlType& entry(int type)
{
    const auto& table = control_types();
    // Any index outside the table, including -1 for an unrecognised control, uses the last row
    // (Unknown).
    return table[size_t(type >= 0 && type < kControlTypeCount ? type : kControlTypeCount - 1)];
}

// A hex field shown in decimal: "0" when it is not upper-case hex; the two
// byte halves of a four-digit value exchanged except on the types that store
// it high byte first.
QString hex_field_text(QByteArrayView text, int type)
{
    if (!all_upper_hex(text))
        return QStringLiteral("0");
    QByteArray digits = text.toByteArray();
    // The high-byte-first rows are M32, M+, T32, T+, TFU and MFU. For the others a four-digit
    // field is swapped: "3412" becomes "1234" and is shown as 4660. Fields of any other length are
    // never swapped.
    const bool high_first = type == 0 || type == 1 || type == 4 || type == 5 || type == 6 || type == 7;
    if (!high_first && digits.size() == 4)
        digits = digits.mid(2, 2) + digits.mid(0, 2);
    return QString::number(digits.toULongLong(nullptr, 16));
}

QByteArrayView code_of(QByteArrayView record)
{
    // The four characters after the STX at position 0.
    return field(record, 1, 4);
}

}  // namespace

const QByteArray& tape_mark()
{
    static const QByteArray mark("TAPE_MARK");
    return mark;
}

QByteArray camware_header()
{
    // 250 + 9 + 119 bytes, which equals kCamwareHeaderSize (378).
    QByteArray header(250, '\0');
    header += tape_mark();
    header += QByteArray(119, '\0');
    return header;
}

QByteArray block_checksum(QByteArrayView data)
{
    // Unsigned wraparound leaves the low byte correct, so long data cannot spoil the result. For
    // example, "AB" sums to 65 + 66 = 131, giving "83".
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    static const char digits[] = "0123456789ABCDEF";
    const unsigned low = sum & 0xFF;
    const char text[2] = {digits[low >> 4], digits[low & 0xF]};
    return QByteArray(text, 2);
}

QByteArray block_from_camware_record(QByteArrayView record)
{
    QByteArray text;
    text.reserve(record.size());
    // NULs are dropped wherever they occur, which removes the padding of short records.
    for (char c : record)
        if (c != '\0')
            text.append(c);
    const qsizetype mark = text.indexOf(tape_mark());
    // Only the first TAPE_MARK goes. A tape-mark record (TAPE_MARK and 119 NULs) therefore becomes
    // empty and yields no block.
    if (mark >= 0)
        text.remove(mark, tape_mark().size());
    if (text.isEmpty())
        return {};
    QByteArray block;
    block.reserve(text.size() + 4);
    // The checksum is computed afresh from the rebuilt text; no checksum is carried in the record.
    block.append(STX).append(text).append(ETX).append(block_checksum(text)).append(EOT);
    return block;
}

QByteArray camware_record_from_block(QByteArrayView block)
{
    if (block.isEmpty())
        return {};
    // The data after the STX, at most 128 characters. A shorter block's
    // record is filled up with NULs (which reading drops again): its ETX,
    // checksum and EOT would otherwise land in the data and shift every
    // record after it.
    const bool whole = block.size() >= 5 && block[block.size() - 4] == ETX;
    // Only when the fourth-last byte is ETX are ETX, the two digits and EOT cut off. Otherwise
    // everything after the STX counts as data.
    const qsizetype end = whole ? block.size() - 4 : block.size();
    // Assumes byte 0 is the STX. Data longer than 128 characters is cut to 128.
    QByteArray record = block.sliced(1, std::min<qsizetype>(end - 1, kCamwareRecordSize)).toByteArray();
    record.append(QByteArray(kCamwareRecordSize - record.size(), '\0'));
    // The added tape-mark record is 9 + 119 = 128 bytes, so the file stays a whole number of
    // records after the header.
    if (record.startsWith("32000") || record.startsWith("12000"))
        record += tape_mark() + QByteArray(119, '\0');
    return record;
}

QByteArray t1_closing_record(QByteArrayView last_block)
{
    const qsizetype stx = last_block.indexOf(STX);
    // Everything up to and including the character after the first STX is dropped; with no STX the
    // whole block is kept. The std::min keeps a block ending at its STX from slicing past the end.
    const QByteArrayView rest = stx < 0 ? last_block : last_block.sliced(std::min(stx + 2, last_block.size()));
    QByteArray record = kT1Closing;
    record.append('\0');
    record.append(rest);
    return record;
}

QString check_wire_block(QByteArrayView block, bool t1)
{
    if (t1) {
        if (!block.startsWith(kT1Prefix))
            return QStringLiteral("does not begin with p08 and STX");
        // From here the STX, ETX and EOT checks apply to the block as it was before the p08 was
        // added.
        block = block.sliced(3);
    }
    if (block.isEmpty() || block.front() != STX)
        return QStringLiteral("does not begin with STX");
    if (block.back() != EOT)
        return QStringLiteral("has no EOT at its end");
    // Five bytes is the shortest whole block: STX, ETX, two digits, EOT, with no data between
    // them.
    if (block.size() < 5 || block[block.size() - 4] != ETX)
        return QStringLiteral("has no ETX before its checksum");
    const QByteArrayView data = block.sliced(1, block.size() - 5);
    if (data.contains(STX) || data.contains(ETX) || data.contains(EOT))
        return QStringLiteral("holds a control character in its data");
    const QByteArray expected = block_checksum(data);
    const char h = block[block.size() - 3], l = block[block.size() - 2];
    // Compared through hex_value, so lower-case digits in the block match. A non-hex character
    // gives -1, which never equals a digit's value.
    if (hex_value(h) != hex_value(expected[0]) || hex_value(l) != hex_value(expected[1]))
        return QStringLiteral("has checksum %1%2 where its data give %3")
            .arg(QChar(QLatin1Char(h)))
            .arg(QChar(QLatin1Char(l)))
            .arg(QString::fromLatin1(expected));
    return {};
}

QString check_program_file(const QByteArray& bytes, Layout layout)
{
    if (bytes.isEmpty())
        return QStringLiteral("The file is empty");
    int blocks = 0;
    if (layout == Layout::Camware) {
        // The signature is looked for only within the first 378 bytes, so a TAPE_MARK later in the
        // file does not qualify it.
        if (!bytes.first(std::min<qsizetype>(bytes.size(), kCamwareHeaderSize)).contains(tape_mark()))
            return QStringLiteral("Not a Camware file");
        if (bytes.size() < kCamwareHeaderSize)
            return QStringLiteral("Truncated Camware file: the header holds %1 of %2 bytes")
                .arg(bytes.size()).arg(kCamwareHeaderSize);
        // After the header the file must be whole records. For example, 378 + 300 bytes leaves a
        // tail of 44.
        const qsizetype tail = (bytes.size() - kCamwareHeaderSize) % kCamwareRecordSize;
        if (tail != 0)
            return QStringLiteral("Truncated Camware file: the last record holds %1 of %2 bytes")
                .arg(tail).arg(kCamwareRecordSize);
        BlockSource source(bytes, layout);
        QByteArray block;
        // Tape-mark and all-NUL records yield no block, so they are not counted.
        while (source.next(&block))
            ++blocks;
    } else {
        const bool t1_layout = bytes.startsWith(kT1Prefix);
        // Accepts a file starting with STX or with the T1 prefix p08 and STX.
        if (bytes.front() != STX && !t1_layout)
            return QStringLiteral("Not a CNCLINK file");
        BlockSource source(bytes, layout);
        QByteArray block;
        // The byte position of the current block, used only in the messages.
        qsizetype offset = 0;
        while (true) {
            const bool whole = source.next(&block);
            if (!whole) {
                // Text left without an EOT means truncation; an empty remainder is the clean end.
                if (!block.isEmpty())
                    return QStringLiteral("Truncated CNCLINK file: the block at byte %1 has no EOT")
                        .arg(offset);
                break;
            }
            ++blocks;
            // This exemption applies wherever such a block appears in the file, not only at its
            // end.
            const bool closing = t1_layout && block.startsWith(kT1Closing);
            if (!closing) {
                const QString fault = check_wire_block(block, t1_layout);
                if (!fault.isEmpty())
                    return QStringLiteral("Malformed CNCLINK file: block %1 (at byte %2) %3")
                        .arg(blocks).arg(offset).arg(fault);
            }
            offset += block.size();
        }
    }
    if (blocks == 0)
        return QStringLiteral("The file holds no blocks");
    return {};
}

BlockSource::BlockSource(QByteArray bytes, Layout layout)
    : bytes_(std::move(bytes)), layout_(layout), pos_(layout == Layout::Camware ? kCamwareHeaderSize : 0)
{
}

bool BlockSource::at_end() const
{
    return pos_ >= bytes_.size();
}

bool BlockSource::next(QByteArray* block)
{
    block->clear();
    if (layout_ == Layout::Camware) {
        // Keeps reading records until one yields a block, so empty and tape-mark records are
        // skipped. A short last record is read as well.
        while (pos_ < bytes_.size()) {
            const QByteArrayView record =
                QByteArrayView(bytes_).sliced(pos_, std::min<qsizetype>(kCamwareRecordSize, bytes_.size() - pos_));
            pos_ += record.size();
            *block = block_from_camware_record(record);
            if (!block->isEmpty())
                return true;
        }
        return false;
    }
    if (pos_ >= bytes_.size())
        return false;
    const qsizetype eot = bytes_.indexOf(EOT, pos_);
    // Without a further EOT the rest of the file is taken as the block.
    const qsizetype end = eot < 0 ? bytes_.size() : eot + 1;
    *block = bytes_.mid(pos_, end - pos_);
    pos_ = end;
    return eot >= 0;
}

bool BlockSource::skip_to_prefix(QByteArrayView prefix, QByteArray* block)
{
    while (true) {
        const bool whole = next(block);
        // The prefix is tested before `whole`, so the trailing text without an EOT can still
        // match.
        if (block->startsWith(prefix))
            return true;
        if (!whole) {
            block->clear();
            return false;
        }
    }
}

QString block_count_text(QByteArrayView record, int type)
{
    return hex_field_text(field(record, entry(type).num_blocks_pos, 4), type);
}

QString work_number_text(QByteArrayView record, int type)
{
    const ControlType& e = entry(type);
    const QByteArrayView text = field(record, e.wkno_pos, e.wkno_length);
    // A field cut short by the record's end shows "0" rather than a partial value.
    return text.size() == e.wkno_length ? hex_field_text(text, type) : QStringLiteral("0");
}

QString title_text(QByteArrayView record, int type, const QString& previous)
{
    const ControlType& e = entry(type);
    // Rows with desc_pos 0 (M2, T1) carry the previous program's title forward.
    if (e.desc_pos == 0)
        return previous;
    if (type == kTFU) {
        // TFU stores a two-hex-digit length at 27 and the text from 29. For example, "05" takes
        // five characters. A count that is not hex gives an empty title.
        const QByteArrayView count = field(record, 27, 2);
        const int n = count.size() == 2 && all_upper_hex(count)
                          ? hex_value(count[0]) * 16 + hex_value(count[1])
                          : 0;
        return QString::fromLatin1(field(record, 29, n));
    }
    QString title;
    for (int p = e.desc_pos; p <= e.desc_pos + e.desc_length; p += 2) {
        const QByteArrayView pair = field(record, p, 2);
        // A pair that is missing or not hex is skipped; it does not end the title.
        if (pair.size() == 2 && all_upper_hex(pair))
            title.append(QChar(hex_value(pair[0]) * 16 + hex_value(pair[1])));
    }
    qsizetype b = 0, n = title.size();
    // Characters with codes up to 32 (space and control characters) are trimmed from both ends.
    while (b < n && title[b].unicode() <= 32)
        ++b;
    while (n > b && title[n - 1].unicode() <= 32)
        --n;
    return title.mid(b, n - b);
}

FileDescription describe_program_file(const QByteArray& bytes, Layout layout, int file_type)
{
    FileDescription d;
    // An empty file returns ok false with an empty info, which the caller reports as an empty
    // file.
    if (bytes.isEmpty())
        return d;
    qsizetype pos = 0;
    // Records here are fixed 133-byte slices, not EOT-delimited blocks as in BlockSource.
    int record_size = kCnclinkRecordSize;
    if (layout == Layout::Camware) {
        if (!bytes.first(std::min<qsizetype>(bytes.size(), kCamwareHeaderSize)).contains(tape_mark())) {
            d.info = QStringLiteral("Not a Camware file");
            return d;
        }
        d.info = QStringLiteral("Camware File") + kCrLf;
        pos = kCamwareHeaderSize;
        record_size = kCamwareRecordSize;
    } else {
        // Only a file starting with STX gets the status note; a file starting with the T1 prefix
        // does not.
        if (bytes[0] == STX) {
            d.info = QStringLiteral("CNCLINK file") + kCrLf;
            d.note = QStringLiteral("CNCLINK file");
        } else if (bytes[0] == 'p' && bytes.size() >= 4 && bytes[3] == STX) {
            d.info = QStringLiteral("CNCLINK file") + kCrLf;
        } else {
            d.info = QStringLiteral("Not a CNCLINK file");
            return d;
        }
    }

    int type = -1;
    QString letter;
    QString title;
    for (int k = 0; pos < bytes.size(); ++k) {
        const qsizetype left = bytes.size() - pos;
        // Any remainder shorter than a record refuses the whole file, even after programs have
        // been listed.
        if (left < record_size) {
            d.info = QStringLiteral("Truncated Mazatrol file: the last record holds %1 of %2 bytes")
                         .arg(left).arg(record_size);
            return d;
        }
        QByteArray record = bytes.mid(pos, record_size);
        pos += record_size;
        // Camware records are turned back into wire form so that field positions are the same in
        // both layouts.
        if (layout == Layout::Camware)
            record = block_from_camware_record(record);

        // Only the second record is tested for the parameter section. When it matches, the listing
        // ends with "Parameters".
        if (k == 1) {
            const QByteArray& param = entry(type).param_code;
            if (!param.isEmpty() && code_of(record) == param) {
                d.info += kCrLf + QStringLiteral("Parameters");
                break;
            }
        }
        if (k == 0) {
            d.info += kDashes + kCrLf + QStringLiteral("Control: ") + control_type_name(record, file_type);
            type = control_type_index(record);
            d.control_type = type;
            // An M2 file describes its single program in record 0. The Description line is left
            // empty and reading stops.
            if (type == kM2) {
                d.info += kCrLf + kDashes + kCrLf + QStringLiteral("Work No: ") + work_number_text(record, type)
                          + kCrLf + QStringLiteral("Blocks: ") + block_count_text(record, type) + kCrLf
                          + QStringLiteral("Description: ");
                break;
            }
            // An unrecognised control stops the listing, yet the file is still accepted below.
            if (type < 0)
                break;
            continue;
        }
        bool opens = false;
        if (code_of(record) == "1100") {
            // The letter persists, so MRO programs opened by "1120" show the letter of the last
            // "1100" seen.
            letter = field(record, 5, 2) == "02" ? QStringLiteral("(E)") : QStringLiteral("(M)");
            opens = true;
        } else if (code_of(record) == "1120" && type == kMRO) {
            opens = true;
        }
        if (opens) {
            // Passing the previous title keeps it for rows without a title field.
            title = title_text(record, type, title);
            d.info += kCrLf + kDashes + kCrLf + QStringLiteral("Work No: ") + work_number_text(record, type) + " "
                      + letter + kCrLf + QStringLiteral("Blocks: ") + block_count_text(record, type) + kCrLf
                      + QStringLiteral("Description: ") + title;
        }
    }
    // Reached after a parameter stop, an unknown control or the end of the data; a file with no
    // program records is still accepted.
    d.ok = true;
    return d;
}

}  // namespace tolvane::mazatrol
