// Mazatrol program files from arbitrary bytes: the description, the whole-
// file check and the block reader never crash, and a file the check accepts
// gives only whole blocks.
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

// For each layout, both file types are described, the whole file is checked, and then every block
// is read. A description that is not ok but has a control type must report truncation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (Layout layout : {Layout::Cnclink, Layout::Camware}) {
        for (int file_type : {2, 3}) {
            const FileDescription d = describe_program_file(bytes, layout, file_type);
            check(d.ok || !d.control_type || d.info.startsWith(QLatin1String("Truncated")));
            if (d.control_type)
                check(*d.control_type >= -1 && *d.control_type < 15);
        }
        const QString fault = check_program_file(bytes, layout);
        BlockSource source(bytes, layout);
        QByteArray block;
        qsizetype total = 0;
        int blocks = 0;
        // In Camware layout, once the file check accepts the file, each block must pass the
        // wire-block check unless it contains a 0x02, 0x03 or 0x04 byte.
        while (source.next(&block)) {
            check(!block.isEmpty());
            total += block.size();
            ++blocks;
            if (fault.isEmpty() && layout == Layout::Camware)
                check(check_wire_block(block, false).isEmpty() || block.contains('\x02') || block.contains('\x03')
                      || block.contains('\x04'));
            if (layout == Layout::Cnclink)
                check(block.endsWith('\x04'));
        }
        if (fault.isEmpty())
            check(blocks > 0 && source.at_end());
        // In Cnclink layout, the blocks read plus what block holds after next() returns false must
        // add up to the input's size exactly.
        if (layout == Layout::Cnclink)
            check(total + block.size() == bytes.size());
    }
    return 0;
}
