#pragma once
// The texts the send engine and drip feed show, each with the key of its
// entry in the translation table; the built-in English texts are what every
// language falls back to. Status texts are joined from these and fixed parts
// with single blanks ("Sent" + " " + count + " " + "Chars").

#include <QString>

namespace tolvane::tx_text {

inline QString sending_data() { return QStringLiteral("Sending Data"); }          // T_SENDING_DATA
inline QString finished_sending() { return QStringLiteral("Finished Sending"); }  // T_FINISHED_SENDING
inline QString send_cancelled() { return QStringLiteral("Send Cancelled"); }      // T_SEND_CANCELED
inline QString sent() { return QStringLiteral("Sent"); }                          // T_SENT
inline QString chars() { return QStringLiteral("Chars"); }                        // T_CHARS
inline QString waiting_for_remote_start()                                        // T_WAITING_FOR_REMOTE_START
{
    return QStringLiteral("Waiting For Remote Start");
}
inline QString block() { return QStringLiteral("Block"); }                        // T_BLOCK
inline QString not_found() { return QStringLiteral("not found"); }                // T_NOT_FOUND
inline QString in() { return QStringLiteral("in"); }                              // T_IN
inline QString subprogram() { return QStringLiteral("Subprogram"); }              // T_SUBPROGRAM
inline QString cant_return_from_subprogram()                                     // T_CANT_RETURN_FROM_SUBPROGRAM
{
    return QStringLiteral("Can't Return From Subprogram");
}
inline QString subprograms_on() { return QStringLiteral("Subs"); }                // T_SUBPROGRAMS_ON

// Fixed texts.
inline QString direct_suffix() { return QStringLiteral(" Direct"); }
inline QString direct_file_needs_normal_mode()
{
    return QStringLiteral("Direct File must use Normal Mode");
}
// The nesting limit of subprogram calls: "nested deeper than" 5 "levels".
inline QString nested_deeper_than() { return QStringLiteral("nested deeper than"); }
inline QString levels() { return QStringLiteral("levels"); }
// A port lost during a send: "Send Cancelled" + ": " + the port's error.
inline QString not_connected() { return QStringLiteral("Not Connected"); }  // T_NOT_CONNECTED

}  // namespace tolvane::tx_text
