/*
 * Writes a file through a hidden temporary beside it and renames it over the target only once the
 * data has been verified. open() checks the target and refuses links and files that are not
 * regular or not writable, then creates the temporary with the final permissions and owner.
 * writeData writes unbuffered, hashing each byte and keeping the first failure. commit() syncs,
 * reads the file back against the hash, optionally checks the format's ending, then renames and
 * syncs the directory. A failure removes the temporary and keeps a reason for message(); cancel()
 * and abort() discard the work.
 */
#include "shell/qcheckedsavefile.h"

#include "shell/baselogging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Bytes read at the end of a file for the format checks: a zip's end record with the
// longest comment, a PDF's trailer.
constexpr qint64 TailSize = 65536 + 22;

// The umask can only be read by setting it, so it is set to 0 and put straight back.
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// pread() until size bytes are in or the file ends; false on a read error.
bool readAt(int fd, qint64 offset, qint64 size, QByteArray *data)
{
    // Sized for the request and shrunk to what was read, so a shorter result means the file ended.
    data->resize(int(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n
            = ::pread(fd, data->data() + done, size_t(size - done), off_t(offset + done));
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    data->resize(int(done));
    return true;
}

// Example: in a 1000-byte file whose end record is its last 22 bytes, recordStart is 978, so the
// recorded directory size plus offset must be 978.
bool isZip(const QByteArray &tail, qint64 fileSize)
{
    // The end of central directory record: signature, then the directory's size at 12
    // and its offset at 16; the directory ends where the record starts.
    const int at = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
    // The 22 bytes of a record without a comment must follow the signature.
    if (at < 0 || tail.size() - at < 22)
        return false;
    auto le32 = [&](int i) {
        const auto *p = reinterpret_cast<const uchar *>(tail.constData() + i);
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    };
    const qint64 recordStart = fileSize - (tail.size() - at);
    return qint64(le32(at + 12)) + qint64(le32(at + 16)) == recordStart;
}

} // namespace

// State of one save: the target and temporary names, the open descriptor, and the running hash and
// byte count of everything written, which commit() checks against.
class QCheckedSaveFilePrivate
{
public:
    // The file system's reason when it has (next to) no room left: a library that met it may
    // have ended the file early without saying why.
    QString fullReason() const
    {
        struct statvfs fs;
        // Under 16 KiB available to unprivileged users counts as full.
        if (fd >= 0 && ::fstatvfs(fd, &fs) == 0
            && qint64(fs.f_bavail) * qint64(fs.f_frsize) < 16384)
            return qt_error_string(ENOSPC);
        return QString();
    }

    QString fileName;
    QString temporaryName;
    QCheckedSaveFile::Access access = QCheckedSaveFile::Shared;
    // Hash of the bytes that reached the temporary through writeData, compared with a read-back in
    // commit().
    QCryptographicHash hash {QCryptographicHash::Sha1};
    qint64 written = 0;
    // Set at the first writeData call; commit() reads the file back only when it is set.
    bool deviceUsed = false;
    int fd = -1;
    int error = 0; // errno of the first failure, or -1 for one without
    QString reason;

    // Can be called repeatedly: after the first call there is nothing left to close or unlink.
    void removeTemporary()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!temporaryName.isEmpty())
            ::unlink(QFile::encodeName(temporaryName).constData());
        temporaryName.clear();
    }
};

QCheckedSaveFile::QCheckedSaveFile(const QString &fileName, Access access, QObject *parent)
    : QIODevice(parent)
    , d(new QCheckedSaveFilePrivate)
{
    // Made absolute at construction, so a later change of the working directory does not move the
    // target.
    d->fileName = fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
    d->access = access;
}

QCheckedSaveFile::~QCheckedSaveFile()
{
    // A save never committed leaves no temporary behind.
    d->removeTemporary();
}

QString QCheckedSaveFile::fileName() const
{
    return d->fileName;
}

bool QCheckedSaveFile::open()
{
    return open(QIODevice::WriteOnly);
}

bool QCheckedSaveFile::open(OpenMode mode)
{
    auto fail = [&](const QString &reason) {
        d->removeTemporary();
        d->reason = reason;
        setErrorString(reason);
        qCWarning(lcBase, "Cannot save '%s': %s", qPrintable(d->fileName), qPrintable(reason));
        return false;
    };
    if (isOpen()) {
        qCWarning(lcBase, "'%s' is already being written", qPrintable(d->fileName));
        return false;
    }
    // Only plain whole-file writing is allowed: no reading and no appending.
    if ((mode & ReadOnly) || !(mode & WriteOnly) || (mode & Append))
        return fail(tr("the file can only be written as a whole"));
    if (d->fileName.isEmpty())
        return fail(tr("no file name was given"));
    // Reset, so an open() after a failed or finished save starts clean.
    d->error = 0;
    d->reason.clear();
    d->written = 0;
    d->deviceUsed = false;
    d->hash.reset();

    const QByteArray target = QFile::encodeName(d->fileName);
    struct stat st;
    // New files get the usual permissions under the umask, or owner-only ones for Secret; e.g.
    // umask 022 gives 0644.
    mode_t fileMode = d->access == Shared ? (0666 & ~currentUmask()) : 0600;
    bool exists = false;
    if (::lstat(target.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            const QString points = QFileInfo(d->fileName).symLinkTarget();
            return fail(tr("it is a symbolic link to \"%1\", which is not written through a link;"
                           " save to that file or under another name")
                            .arg(QDir::toNativeSeparators(points)));
        }
        if (!S_ISREG(st.st_mode))
            return fail(tr("it is not a regular file"));
        if (::access(target.constData(), W_OK) != 0)
            return fail(qt_error_string(errno));
        exists = true;
        // An existing file keeps its mode bits; Secret keeps only the owner's and the special
        // bits, e.g. 0644 becomes 0600.
        fileMode = st.st_mode & 07777;
        if (d->access == Secret)
            fileMode &= 07700;
    } else if (errno != ENOENT) {
        return fail(qt_error_string(errno));
    }

    const QFileInfo info(d->fileName);
    // Hidden temporary in the same directory, so rename() replaces the target within one file
    // system; e.g. /data/a.csv uses /data/.a.csv.XXXXXX, whose X's mkostemp fills in.
    QByteArray pattern = QFile::encodeName(
        info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    d->fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (d->fd < 0)
        return fail(qt_error_string(errno));
    d->temporaryName = QFile::decodeName(pattern);
    // The final permissions before any data is in the file.
    if (::fchmod(d->fd, fileMode) != 0)
        return fail(qt_error_string(errno));
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        // Only root may give the file away; anyone else writes a file of their own.
        if (::fchown(d->fd, st.st_uid, st.st_gid) != 0)
            qCDebug(lcBase, "'%s' is now owned by the user who saved it", target.constData());
    }
    // Unbuffered, so every write reaches writeData at once and its failure reaches the caller.
    return QIODevice::open(WriteOnly | Unbuffered);
}

bool QCheckedSaveFile::isSequential() const
{
    // Sequential: the device can be neither sought nor read.
    return true;
}

QString QCheckedSaveFile::temporaryFileName() const
{
    return d->temporaryName;
}

qint64 QCheckedSaveFile::readData(char *, qint64)
{
    return -1;
}

qint64 QCheckedSaveFile::writeData(const char *data, qint64 size)
{
    // Refuses after the first failure, so later writes cannot add to a file already known to be
    // bad.
    if (d->fd < 0 || d->error != 0)
        return -1;
    d->deviceUsed = true;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(d->fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes makes no progress and is recorded as ENOSPC.
        if (n <= 0) {
            // The first failure stays: writers that ignore a write's result (QPdfWriter,
            // QTextStream) cannot make a later one look like success.
            d->error = n < 0 ? errno : ENOSPC;
            d->reason = qt_error_string(d->error);
            setErrorString(d->reason);
            return -1;
        }
        // Only bytes that reached the file are hashed, matching what the read-back will see.
        d->hash.addData(data + done, int(n));
        done += n;
    }
    d->written += done;
    return done;
}

namespace {

// Whether the file of size bytes ends the way a complete file of the format does.
bool isComplete(
    QCheckedSaveFile::Format format, const QByteArray &head, const QByteArray &tail, qint64 size)
{
    switch (format) {
    case QCheckedSaveFile::Zip:
        return head.startsWith("PK\x03\x04") && isZip(tail, size);
    case QCheckedSaveFile::Pdf:
        // PDF: the end marker must lie within the last 1024 bytes.
        return head.startsWith("%PDF-") && tail.right(1024).contains("%%EOF");
    case QCheckedSaveFile::Png:
        // PNG: the signature at the start, and the empty IEND chunk with its CRC as the last 12
        // bytes.
        return head.startsWith("\x89PNG\r\n\x1a\n")
            && tail.endsWith(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    case QCheckedSaveFile::AnyFormat:
        break;
    }
    return true;
}

// Reads the file back and compares it with what was written. On a difference, reason is left
// empty when the file is shorter than written.
bool readBackMatches(
    int fd, qint64 size, qint64 written, const QByteArray &writtenHash, QString *reason)
{
    // A size other than the count written fails with no reason, so commit() reports the file as
    // incomplete.
    if (size != written)
        return false;
    QCryptographicHash readBack(QCryptographicHash::Sha1);
    QByteArray chunk;
    for (qint64 at = 0; at < size; at += chunk.size()) {
        // Read in chunks of at most 1 MiB; an early end of file fails just as a wrong size does.
        if (!readAt(fd, at, qMin<qint64>(size - at, 1 << 20), &chunk)) {
            *reason = qt_error_string(errno);
            return false;
        }
        if (chunk.isEmpty())
            return false;
        readBack.addData(chunk);
    }
    if (readBack.result() != writtenHash) {
        *reason = QCheckedSaveFile::tr("the file read back differs from what was written");
        return false;
    }
    return true;
}

} // namespace

bool QCheckedSaveFile::commit(Format format)
{
    // Keeps the first reason, e.g. a write error from writeData, over the one of this later step.
    auto fail = [&](const QString &reason) {
        d->removeTemporary();
        if (d->reason.isEmpty())
            d->reason = reason;
        setErrorString(d->reason);
        QIODevice::close();
        qCWarning(lcBase, "Cannot save '%s': %s", qPrintable(d->fileName), qPrintable(d->reason));
        return false;
    };
    if (d->fd < 0)
        return fail(tr("the file was not opened for writing"));
    if (d->error != 0)
        return fail(d->reason);
    // Flushed to the disk before anything is checked or renamed.
    if (::fsync(d->fd) != 0)
        return fail(qt_error_string(errno));
    struct stat st;
    if (::fstat(d->fd, &st) != 0)
        return fail(qt_error_string(errno));
    const qint64 size = st.st_size;
    const QString cut = tr("the written file is incomplete (%1 bytes)").arg(size);
    if (d->deviceUsed) {
        QString differs;
        if (!readBackMatches(d->fd, size, d->written, d->hash.result(), &differs))
            return fail(differs.isEmpty() ? cut : differs);
    }
    if (format != AnyFormat) {
        QByteArray head;
        QByteArray tail;
        // Up to TailSize bytes from the end, or the whole file when it is shorter; e.g. a
        // 1000-byte file gives tailAt 0.
        const qint64 tailAt = qMax<qint64>(0, size - TailSize);
        if (!readAt(d->fd, 0, qMin<qint64>(size, 8), &head)
            || !readAt(d->fd, tailAt, size - tailAt, &tail))
            return fail(qt_error_string(errno));
        if (!isComplete(format, head, tail, size)) {
            const QString full = d->fullReason();
            // A file cut off on a full file system reports the lack of space along with it.
            return fail(full.isEmpty() ? cut : full + QStringLiteral("; ") + cut);
        }
    }
    // fd is cleared before close, so a failure here does not close it a second time in
    // removeTemporary().
    const int fd = d->fd;
    d->fd = -1;
    if (::close(fd) != 0)
        return fail(qt_error_string(errno));
    // A link put in the target's place since open() is not replaced either.
    struct stat now;
    const QByteArray target = QFile::encodeName(d->fileName);
    if (::lstat(target.constData(), &now) == 0 && S_ISLNK(now.st_mode))
        return fail(tr("it has become a symbolic link"));
    if (::rename(QFile::encodeName(d->temporaryName).constData(), target.constData()) != 0)
        return fail(qt_error_string(errno));
    // Cleared, so the destructor's removeTemporary() unlinks nothing after a successful save.
    d->temporaryName.clear();
    // The rename itself reaches the disk with the directory.
    const int dir = ::open(QFile::encodeName(QFileInfo(d->fileName).absolutePath()).constData(),
        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed directory sync is ignored; the file itself is already synced.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    QIODevice::close();
    return true;
}

void QCheckedSaveFile::cancel()
{
    d->removeTemporary();
    // Closes the device only when open() got that far.
    if (isOpen())
        QIODevice::close();
}

bool QCheckedSaveFile::abort(const QString &reason)
{
    // Puts a full-disk reason in front unless the caller's reason already holds it; e.g. "write
    // failed" becomes "No space left on device (write failed)".
    const QString full = d->fullReason();
    d->reason = full.isEmpty() || reason.contains(full)
        ? reason
        : full + QStringLiteral(" (") + reason + QLatin1Char(')');
    setErrorString(d->reason);
    cancel();
    qCWarning(lcBase, "Cannot save '%s': %s", qPrintable(d->fileName), qPrintable(d->reason));
    return false;
}

QString QCheckedSaveFile::message() const
{
    return message(d->fileName, d->reason);
}

QString QCheckedSaveFile::message(const QString &fileName, const QString &reason)
{
    return tr("Cannot save \"%1\": %2.").arg(QDir::toNativeSeparators(fileName), reason);
}

bool QCheckedSaveFile::writeFile(
    const QString &fileName, const QByteArray &data, Access access, QString *error)
{
    QCheckedSaveFile file(fileName, access);
    // When any step fails, including a short write, the save is cancelled and the stored reason
    // goes to error.
    if (file.open() && file.write(data) == data.size() && file.commit())
        return true;
    file.cancel();
    if (error)
        *error = file.message();
    return false;
}

QString QCheckedSaveFile::keepAside(const QString &fileName, QString *error)
{
    const QByteArray from = QFile::encodeName(fileName);
    // Tries name.damaged-1, -2 and so on until one is free; with RENAME_NOREPLACE, a taken name
    // fails with EEXIST instead of being overwritten.
    for (int n = 1; n < 100000; ++n) {
        const QString aside = fileName + QStringLiteral(".damaged-%1").arg(n);
        const QByteArray to = QFile::encodeName(aside);
        int result
            = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // No such rename on this file system: a link fails as well when the name is taken.
            result = ::link(from.constData(), to.constData());
            if (result == 0)
                ::unlink(from.constData());
        }
        if (result == 0)
            return aside;
        // Any error other than a taken name stops the search.
        if (errno != EEXIST)
            break;
    }
    // Reached on another error, or with EEXIST after every one of the 99999 names is taken.
    const QString reason = qt_error_string(errno);
    qCWarning(lcBase, "'%s' cannot be kept aside: %s", from.constData(), qPrintable(reason));
    if (error)
        *error = reason;
    return QString();
}
