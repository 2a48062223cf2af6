#pragma once
// Splits the byte stream of a terminal in PARMRK mode into data, breaks and
// line errors. The driver marks a break as 377 0 0, a byte received with a
// framing or parity error as 377 0 X, and doubles a data byte 377. A marker
// may be split across two reads, so the decoder keeps its state between
// calls.

#include <QByteArray>
#include <vector>

namespace tolvane {

class ParmrkDecoder {
public:
    struct Item {
        enum Kind { Data, Break, LineError } kind;
        QByteArray bytes;  // Data only; a byte received in error follows its LineError as Data
    };

    // Appends the items found in `bytes` to `out`; consecutive data bytes
    // form one Data item.
    void feed(const char* bytes, int size, std::vector<Item>& out);
    void reset() { state_ = Normal; }

private:
    enum State { Normal, AfterMark, AfterMarkZero } state_ = Normal;
};

}  // namespace tolvane
