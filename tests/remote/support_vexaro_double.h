#pragma once
// A stand-in for the plotting program Vexaro on a test bus: the object
// /Vexarox of org.quenby.Vexaro with the members Tolvane uses. It lives on a
// thread of its own, so that Tolvane's blocking calls from the test's main
// thread are answered.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <mutex>

namespace tolvane::test {

class VexaroDouble : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quenby.Vexaro.IVexarox")
    Q_PROPERTY(QString ProgramText READ ProgramText WRITE setProgramText)
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    Q_PROPERTY(QString CurrentLine READ CurrentLine WRITE setCurrentLine)
    Q_PROPERTY(int LinePosition READ LinePosition WRITE setLinePosition)
    Q_PROPERTY(int ControlKind READ ControlKind)
    Q_PROPERTY(bool EndOfProgram READ EndOfProgram)

public:
    QString ProgramText() const;
    void setProgramText(const QString& v);
    QString FileName() const;
    void setFileName(const QString& v);
    QString CurrentLine() const;
    void setCurrentLine(const QString& v);
    int LinePosition() const;
    void setLinePosition(int v);
    int ControlKind() const;
    bool EndOfProgram() const;

    // What the test sets up and reads back (any thread).
    void set_program(const QStringList& lines, int control_kind);
    QStringList calls() const;

public Q_SLOTS:
    void NextLine();

private:
    mutable std::mutex mutex_;
    QString program_text_;
    QString file_name_;
    QStringList lines_;
    int position_ = 0;
    int kind_ = 0;
    QStringList calls_;  // "CurrentLine=", "LinePosition=0", ... in order
};

// The double registered under the service name on its own connection and
// thread; `object` false registers the name only (a Vexaro without object).
class VexaroOnBus {
public:
    VexaroOnBus(const QString& bus_address, bool object = true);
    ~VexaroOnBus();
    bool ok() const { return ok_; }
    VexaroDouble& vexaro() { return *double_; }

private:
    QThread thread_;
    VexaroDouble* double_;
    QString connection_name_;
    bool ok_ = false;
};

}  // namespace tolvane::test
