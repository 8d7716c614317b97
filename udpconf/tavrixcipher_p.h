#ifndef TAVRIXCIPHER_P_H
#define TAVRIXCIPHER_P_H

#include <QByteArray>

struct gcry_cipher_handle;

// Blowfish in CBC mode with a fixed initialisation vector: every call starts
// from the stored vector, the chaining state is never carried over.
// The key schedule lives in the libgcrypt handle.
class TavrixCipher
{
public:
    static constexpr int BlockSize = 8;
    static constexpr int MaxKeySize = 72;

    TavrixCipher();
    ~TavrixCipher();

    // Keys longer than MaxKeySize bytes are cut. Returns false when no key
    // schedule could be set up; the cipher then has no key.
    bool setKey(const QByteArray &key);
    bool hasKey() const { return m_keySet; }

    // The first BlockSize bytes are used, a shorter vector is zero-filled.
    void setIv(const QByteArray &iv);
    QByteArray iv() const { return m_iv; }

    // The input length must be a multiple of BlockSize; returns an empty
    // array without a key or on a cipher failure.
    QByteArray encrypt(const QByteArray &data);
    QByteArray decrypt(const QByteArray &data);

private:
    QByteArray run(const QByteArray &data, bool encrypt);

    gcry_cipher_handle *m_handle = nullptr;
    QByteArray m_iv;
    bool m_keySet = false;

    TavrixCipher(const TavrixCipher &) = delete;
    TavrixCipher &operator=(const TavrixCipher &) = delete;
};

#endif // TAVRIXCIPHER_P_H
