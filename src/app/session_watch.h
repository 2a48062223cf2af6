#pragma once
// Session changes of the desktop: the login manager (org.freedesktop.login1
// on the system bus) signals Unlock on a session's object when that session
// is unlocked. An unlock of another session than ours means another user
// takes the machine over, and that user's server needs the ports.

#include <QObject>
#include <QString>

class QDBusMessage;

namespace tolvane {

class SessionWatch : public QObject {
    Q_OBJECT
public:
    explicit SessionWatch(QObject* parent = nullptr);
    ~SessionWatch() override;

    // Subscribes to the unlock signals of all sessions; false when there is
    // no system bus or no login manager.
    bool start();
    void stop();
    bool running() const { return running_; }

    // The object path of the session this process runs in (asked each time);
    // empty when it cannot be told.
    static QString own_session_path();

Q_SIGNALS:
    // Another session than ours was unlocked.
    void other_session_unlocked(const QString& session_path);

private Q_SLOTS:
    void unlocked(const QDBusMessage& message);

private:
    bool running_ = false;
};

}  // namespace tolvane
