#include "tavrixcipher_p.h"
#include "tavrixconflogging_p.h"

#include <gcrypt.h>

#include <cstring>

namespace {

bool gcryptReady()
{
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION)) {
            qCCritical(lcTavrixConf, "libgcrypt is older than %s", GCRYPT_VERSION);
            return false;
        }
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P))
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

} // namespace

TavrixCipher::TavrixCipher()
    : m_iv(BlockSize, '\0')
{
    if (!gcryptReady())
        return;
    const gcry_error_t err
        = gcry_cipher_open(&m_handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0);
    if (err) {
        qCWarning(lcTavrixConf, "cannot open the Blowfish cipher: %s", gcry_strerror(err));
        m_handle = nullptr;
        return;
    }
    // The peer chooses the key; a key whose schedule has repeated entries
    // must still work.
    gcry_cipher_ctl(m_handle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
}

TavrixCipher::~TavrixCipher()
{
    if (m_handle)
        gcry_cipher_close(m_handle);
}

bool TavrixCipher::setKey(const QByteArray &key)
{
    m_keySet = false;
    if (!m_handle || key.isEmpty())
        return false;
    const QByteArray used = key.left(MaxKeySize);
    const gcry_error_t err = gcry_cipher_setkey(m_handle, used.constData(), size_t(used.size()));
    if (err && gcry_err_code(err) != GPG_ERR_WEAK_KEY) {
        qCWarning(lcTavrixConf, "cannot set up the Blowfish key schedule: %s", gcry_strerror(err));
        return false;
    }
    m_keySet = true;
    return true;
}

void TavrixCipher::setIv(const QByteArray &iv)
{
    m_iv = iv.left(BlockSize);
    if (m_iv.size() < BlockSize)
        m_iv.append(BlockSize - m_iv.size(), '\0');
}

QByteArray TavrixCipher::encrypt(const QByteArray &data)
{
    return run(data, true);
}

QByteArray TavrixCipher::decrypt(const QByteArray &data)
{
    return run(data, false);
}

QByteArray TavrixCipher::run(const QByteArray &data, bool encrypt)
{
    if (!m_keySet || data.size() % BlockSize != 0)
        return QByteArray();
    gcry_error_t err = gcry_cipher_setiv(m_handle, m_iv.constData(), size_t(m_iv.size()));
    QByteArray out(data.size(), '\0');
    if (!err) {
        auto *dst = reinterpret_cast<unsigned char *>(out.data());
        const auto *src = reinterpret_cast<const unsigned char *>(data.constData());
        err = encrypt
            ? gcry_cipher_encrypt(m_handle, dst, size_t(out.size()), src, size_t(data.size()))
            : gcry_cipher_decrypt(m_handle, dst, size_t(out.size()), src, size_t(data.size()));
    }
    if (err) {
        qCWarning(lcTavrixConf, "Blowfish-CBC failed: %s", gcry_strerror(err));
        return QByteArray();
    }
    return out;
}
