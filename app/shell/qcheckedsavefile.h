#ifndef QCHECKEDSAVEFILE_H
#define QCHECKEDSAVEFILE_H

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class QCheckedSaveFilePrivate;

/*!
    The one way the program writes a file. Data goes to a new temporary file in the
    target's directory; every write is checked as it happens (the device is unbuffered,
    so no failed flush can hide at close); commit() then syncs the file to disk, checks
    its size and reads it back (against what was written through the device, and against
    the file format when one is given), gives it the permissions it must have, and only
    then renames it over the target. On any failure the temporary file is removed and
    the target is left as it was.

    Permissions: an existing target keeps its mode (Secret files lose every group and
    other bit); a new file is created 0600 for Private and Secret files and with the
    usual mode (0666 less the umask) for Shared ones.

    A target that is a symbolic link is never written: the save fails and errorString()
    names the file the link points to, so that the user can save there or elsewhere.
    Neither is a target that is no regular file or that the user may not write.

    Libraries that write by file name (libxlsxwriter) write temporaryFileName() and
    call commit() with the file's format; everything else writes through this device.

    errorString() is the reason alone ("No space left on device", "Permission denied");
    message() puts the file's name in front of it for the user. Used from one thread.
*/
class QCheckedSaveFile : public QIODevice
{
    Q_OBJECT
public:
    enum Access {
        Shared, // exports and files the user names
        Private, // the program's own records: new files 0600
        Secret, // files that hold a password: always readable by the owner only
    };
    // Checked on the written file before it replaces the target, in addition to its size
    // and the bytes written through the device.
    enum Format { AnyFormat, Zip, Pdf, Png };

    explicit QCheckedSaveFile(
        const QString &fileName, Access access = Shared, QObject *parent = nullptr);
    ~QCheckedSaveFile() override;

    QString fileName() const;
    // Creates the temporary file (open(WriteOnly)); false with errorString() when the
    // target cannot be replaced or the directory takes no new file.
    bool open();
    bool open(OpenMode mode) override;
    bool isSequential() const override;
    // The temporary file, for writers that open files by name; empty before open().
    QString temporaryFileName() const;

    // Checks the written file and puts it in place; false with errorString() otherwise.
    bool commit(Format format = AnyFormat);
    // Drops the temporary file; the target stays as it is.
    void cancel();
    // Drops the temporary file after a library writing it by name failed with reason; when the
    // file system is full that is said first, as libraries seldom pass the system's reason on.
    // Returns false.
    bool abort(const QString &reason);

    // "Cannot save "<file>": <reason>.", translated, for the user.
    QString message() const;
    static QString message(const QString &fileName, const QString &reason);

    // Writes data to fileName the checked way; false with message() in *error.
    static bool writeFile(const QString &fileName, const QByteArray &data, Access access = Shared,
        QString *error = nullptr);

    // Renames a damaged file to the first free "<file>.damaged-N" (N from 1), so that no
    // earlier copy is ever replaced; the new name, or empty (with *error) when it failed.
    static QString keepAside(const QString &fileName, QString *error = nullptr);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    Q_DISABLE_COPY(QCheckedSaveFile)
    std::unique_ptr<QCheckedSaveFilePrivate> d;
};

#endif // QCHECKEDSAVEFILE_H
