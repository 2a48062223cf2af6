/*
 * Decodes PARMRK markers with a three-state machine kept in state_ between calls, so a marker
 * split across two reads is finished by the next feed. Each data byte goes through append_data,
 * which keeps runs of data bytes together as one item.
 */
#include "port/parmrk_decoder.h"

namespace tolvane {

namespace {
// Merges into out's last item whenever it is Data, even one left there by an earlier feed into the
// same vector; otherwise it starts a new Data item.
void append_data(std::vector<ParmrkDecoder::Item>& out, char byte)
{
    if (out.empty() || out.back().kind != ParmrkDecoder::Item::Data)
        out.push_back({ParmrkDecoder::Item::Data, QByteArray()});
    out.back().bytes.append(byte);
}
}  // namespace

void ParmrkDecoder::feed(const char* bytes, int size, std::vector<Item>& out)
{
    const char mark = char(0xFF);
    for (int i = 0; i < size; ++i) {
        const char c = bytes[i];
        switch (state_) {
        case Normal:
            if (c == mark)
                state_ = AfterMark;
            else
                append_data(out, c);
            break;
        case AfterMark:
            if (c == mark) {  // a doubled 377 is one data byte 377
                append_data(out, mark);
                state_ = Normal;
            } else if (c == 0) {
                state_ = AfterMarkZero;
            } else {  // not a marker the driver writes; keep both bytes
                append_data(out, mark);
                append_data(out, c);
                state_ = Normal;
            }
            break;
        case AfterMarkZero:
            // Example: the bytes FF 00 00 give one Break item; FF 00 41 give a LineError item
            // followed by a Data item holding 41.
            if (c == 0)
                out.push_back({Item::Break, QByteArray()});
            else {  // the byte is still delivered, after the error report
                out.push_back({Item::LineError, QByteArray()});
                append_data(out, c);
            }
            state_ = Normal;
            break;
        }
    }
}

}  // namespace tolvane
