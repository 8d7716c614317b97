/*
 * Wraps libgcrypt to set up the library once and run Blowfish-CBC over whole 8-byte blocks in
 * place; initCrypto() has to run before the first call to blowfishCbc().
 */
#include "blowfishcbc.h"

#include <gcrypt.h>

namespace plcsim {

bool initCrypto(QString *error)
{
    // Checking the version also initialises libgcrypt, so this call comes before the other
    // gcry_control calls.
    if (!gcry_check_version(GCRYPT_VERSION)) {
        *error = QStringLiteral("libgcrypt version mismatch");
        return false;
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
}

bool blowfishCbc(
    const QByteArray &key, const QByteArray &iv, QByteArray *data, bool encipher, QString *error)
{
    // Checked before any cipher work, so a bad length leaves `data` untouched.
    if (data->size() % 8 != 0 || iv.size() != 8) {
        *error = QStringLiteral("bad block or vector length");
        return false;
    }
    gcry_cipher_hd_t handle = nullptr;
    gcry_error_t err = gcry_cipher_open(&handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0);
    if (!err) {
        // Key fields are random: now and then one gives a schedule with
        // repeated S-box entries, which the tool accepts and so must we.
        gcry_cipher_ctl(handle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
        err = gcry_cipher_setkey(handle, key.constData(), size_t(key.size()));
        if (gcry_err_code(err) == GPG_ERR_WEAK_KEY)
            err = 0;
    }
    if (!err)
        err = gcry_cipher_setiv(handle, iv.constData(), 8);
    if (!err) {
        err = encipher
            ? gcry_cipher_encrypt(handle, data->data(), size_t(data->size()), nullptr, 0)
            : gcry_cipher_decrypt(handle, data->data(), size_t(data->size()), nullptr, 0);
    }
    // The handle is closed on every path once it has been opened, even when a later step failed.
    if (handle)
        gcry_cipher_close(handle);
    if (err) {
        *error = QString::fromLatin1(gcry_strerror(err));
        return false;
    }
    return true;
}

} // namespace plcsim
