// Mazatrol blocks from arbitrary bytes: the block check, the Camware record
// conversions, the T1 closing record and the fields shown for a program.
// A record made from a whole block gives that block back.
#include "mazatrol/control_types.h"
#include "mazatrol/mazatrol_file.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace tolvane::mazatrol;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool whole = check_wire_block(bytes, false).isEmpty();
    check_wire_block(bytes, true);
    t1_closing_record(bytes);

    const QByteArray block = block_from_camware_record(bytes);
    if (!block.isEmpty()) {
        check(block.front() == STX && block.endsWith(EOT));
        check(block_checksum(block.mid(1, block.size() - 5)) == block.mid(block.size() - 3, 2));
    }
    const QByteArray record = camware_record_from_block(bytes);
    check(bytes.isEmpty() ? record.isEmpty() : (record.size() == 128 || record.size() == 256));
    // A whole block whose data has 1 to 128 characters, none of them NUL and
    // no tape mark, survives the trip through a Camware record.
    if (whole) {
        const QByteArray text = bytes.mid(1, bytes.size() - 5);
        if (!text.isEmpty() && text.size() <= 128 && !text.contains('\0') && !text.contains(tape_mark())) {
            QByteArray back = block_from_camware_record(record.left(128));
            back[back.size() - 3] = bytes[bytes.size() - 3];  // checksum digits may differ in case
            back[back.size() - 2] = bytes[bytes.size() - 2];
            check(back == bytes);
        }
    }
    const int index = control_type_index(bytes);
    check(index >= -1 && index < kControlTypeCount);
    for (int file_type : {2, 3})
        check(!control_type_name(bytes, file_type).isEmpty());
    for (int type = -1; type < kControlTypeCount; ++type) {
        block_count_text(bytes, type);
        work_number_text(bytes, type);
        title_text(bytes, type, QStringLiteral("x"));
    }
    return 0;
}
