// Blowfish in CBC mode over whole 8-byte blocks (libgcrypt).
#pragma once

#include <QByteArray>
#include <QString>

namespace plcsim {

bool initCrypto(QString *error);
// Enciphers or deciphers `data` (a multiple of 8 bytes) in place.
bool blowfishCbc(
    const QByteArray &key, const QByteArray &iv, QByteArray *data, bool encipher, QString *error);

} // namespace plcsim
