#pragma once
// The automation object /Tolvanex (interface org.quenby.Tolvane.ITolvanex):
// other programs load, save and clear the editor, start a send or a
// reception, abort, renumber, send single lines, and read and change the
// current machine's settings in memory (nothing is written to dnc.ini and
// the port is not set up again until its next set-up). Every member acts on
// the current machine at the moment of the call; calls run on the main
// thread, one at a time. A failure is returned as a D-Bus error carrying its
// message.
//
// Members taking a COM variant take a D-Bus variant and convert it to text.
// The indexed property Line is the pair of methods GetLine and SetLine.

#include "remote/automation_options.h"

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <memory>

namespace tolvane::automation {

class LineSender;
class StatusBoard;

class Tolvanex : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quenby.Tolvane.ITolvanex")
    Q_PROPERTY(QString CommentChar READ CommentChar WRITE setCommentChar)
    Q_PROPERTY(QString CurrentMachine READ CurrentMachine WRITE setCurrentMachine)
    Q_PROPERTY(QString Machines READ Machines WRITE setMachines)
    Q_PROPERTY(QString EditorText READ EditorText WRITE setEditorText)
    Q_PROPERTY(int BlockIncrement READ BlockIncrement WRITE setBlockIncrement)
    Q_PROPERTY(int StartBlock READ StartBlock WRITE setStartBlock)
    Q_PROPERTY(QString DefaultSaveDir READ DefaultSaveDir WRITE setDefaultSaveDir)
    Q_PROPERTY(QString DefaultReadDir READ DefaultReadDir WRITE setDefaultReadDir)
    Q_PROPERTY(QString Status READ Status WRITE setStatus)
    Q_PROPERTY(int CommPort READ CommPort WRITE setCommPort)
    Q_PROPERTY(int StopBits READ StopBits WRITE setStopBits)
    Q_PROPERTY(int EndofLine READ EndofLine WRITE setEndofLine)
    Q_PROPERTY(QString Parity READ Parity WRITE setParity)
    Q_PROPERTY(int Handshake READ Handshake WRITE setHandshake)
    Q_PROPERTY(bool SkipComments READ SkipComments WRITE setSkipComments)
    Q_PROPERTY(int DataBits READ DataBits WRITE setDataBits)
    Q_PROPERTY(int Format READ Format WRITE setFormat)
    Q_PROPERTY(int BaudRate READ BaudRate WRITE setBaudRate)
    Q_PROPERTY(QString AutoSaveString READ AutoSaveString WRITE setAutoSaveString)
    Q_PROPERTY(QString ResetString READ ResetString WRITE setResetString)
    Q_PROPERTY(QString SaveFileString READ SaveFileString WRITE setSaveFileString)
    Q_PROPERTY(QString GetFileString READ GetFileString WRITE setGetFileString)
    Q_PROPERTY(QString SendCharAfter READ SendCharAfter WRITE setSendCharAfter)
    Q_PROPERTY(QString SendCharBefore READ SendCharBefore WRITE setSendCharBefore)
    Q_PROPERTY(QString DefaultFileExt READ DefaultFileExt WRITE setDefaultFileExt)
    Q_PROPERTY(int CharDelay READ CharDelay WRITE setCharDelay)
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    Q_PROPERTY(QString SelectedFilename READ SelectedFilename)

public:
    Tolvanex(StatusBoard& board, LineSender& lines, AutomationOptions options,
             QObject* parent = nullptr);
    ~Tolvanex() override;

    QString CommentChar() const;
    void setCommentChar(const QString& v);
    QString CurrentMachine() const;
    void setCurrentMachine(const QString& v);
    QString Machines() const;
    void setMachines(const QString& v);
    QString EditorText() const;
    void setEditorText(const QString& v);
    int BlockIncrement() const;
    void setBlockIncrement(int v);
    int StartBlock() const;
    void setStartBlock(int v);
    QString DefaultSaveDir() const;
    void setDefaultSaveDir(const QString& v);
    QString DefaultReadDir() const;
    void setDefaultReadDir(const QString& v);
    QString Status() const;
    void setStatus(const QString& v);
    int CommPort() const;
    void setCommPort(int v);
    int StopBits() const;
    void setStopBits(int v);
    int EndofLine() const;
    void setEndofLine(int v);
    QString Parity() const;
    void setParity(const QString& v);
    int Handshake() const;
    void setHandshake(int v);
    bool SkipComments() const;
    void setSkipComments(bool v);
    int DataBits() const;
    void setDataBits(int v);
    int Format() const;
    void setFormat(int v);
    int BaudRate() const;
    void setBaudRate(int v);
    QString AutoSaveString() const;
    void setAutoSaveString(const QString& v);
    QString ResetString() const;
    void setResetString(const QString& v);
    QString SaveFileString() const;
    void setSaveFileString(const QString& v);
    QString GetFileString() const;
    void setGetFileString(const QString& v);
    QString SendCharAfter() const;
    void setSendCharAfter(const QString& v);
    QString SendCharBefore() const;
    void setSendCharBefore(const QString& v);
    QString DefaultFileExt() const;
    void setDefaultFileExt(const QString& v);
    int CharDelay() const;
    void setCharDelay(int v);
    QString FileName() const;
    void setFileName(const QString& v);
    QString SelectedFilename() const;

public Q_SLOTS:
    void LoadFile(const QDBusVariant& FileName);
    void SaveFile(const QDBusVariant& FileName);
    void Send();
    void Receive();
    void Abort();
    void Renumber();
    void Clear();
    void Close();
    void Save();
    void Note(const QDBusVariant& S);
    QDBusVariant SendLine(const QDBusVariant& S);
    int GetNumberOfLines();
    QString GetLine(int Index);
    void SetLine(int Index, const QString& Value);
    int GetWindowHandle();
    void FinishedSending();

private:
    // The current machine, or -1 after an error reply.
    int machine_for_call();
    // The text of a variant argument; false after an error reply.
    bool text_argument(const QDBusVariant& v, QString* text);
    // False after an error reply when the editor's program is being sent.
    bool editor_free(int current_machine);
    void fail(const char* name, const QString& message);

    StatusBoard& board_;
    LineSender& lines_;
    AutomationOptions options_;
};

}  // namespace tolvane::automation
