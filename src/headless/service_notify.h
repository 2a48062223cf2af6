#pragma once
// Tells systemd how the service stands (Type=notify): a datagram to the
// socket named in $NOTIFY_SOCKET ("@name" for the abstract namespace).
// Without that variable nothing is sent.

#include <QByteArray>

namespace tolvane {

// Sends `state` ("READY=1", "STOPPING=1", "STATUS=..."); false when a
// socket was named and the datagram could not be sent.
bool notify_service_manager(const QByteArray& state);

}  // namespace tolvane
