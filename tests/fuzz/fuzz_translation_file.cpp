// Translation-file text: reading either succeeds or stops with
// ConversionError, and the two tables change together.
#include "comm/control_strings.h"
#include "core/translation_file.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace tolvane;

namespace {

// Reads `text` into tables that start with `fill` in every entry.
void read(const QString& text, std::uint8_t fill, TransArray& out, TransArray& in)
{
    out.fill(fill);
    in.fill(fill);
    try {
        tape::read_translation(text, out, in, QStringLiteral("fuzz.txt"));
    } catch (const ConversionError& e) {
        if (!e.message().contains(QStringLiteral("fuzz.txt")))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data),
                                           static_cast<qsizetype>(size));
    // Two readings with different starting fills: an entry the text set is
    // the same in both, an entry it left keeps each fill.
    TransArray out1, in1, out2, in2;
    read(text, 0x11, out1, in1);
    read(text, 0xEE, out2, in2);
    for (int a = 0; a < 256; ++a) {
        if (out1[a] != out2[a] && (out1[a] != 0x11 || out2[a] != 0xEE))
            std::abort();
        if (in1[a] != in2[a] && (in1[a] != 0x11 || in2[a] != 0xEE))
            std::abort();
        // A line A,B sets out[A] and in[B] together; a later line may
        // overwrite in[B], but never unset it.
        if (out1[a] == out2[a] && in1[out1[a]] != in2[out1[a]])
            std::abort();
    }
    return 0;
}
