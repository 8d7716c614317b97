#ifndef QINVENTORYSTORE_H
#define QINVENTORYSTORE_H

#include "inventory/qsiteinventory.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The site inventory file: per site (the name of the saved site) its last scan and the one
// before, as a versioned JSON document in the user's data directory.
//
// The file is outside input (it may be damaged or edited by hand): a document that cannot be
// read as a whole is set aside (renamed to the first free "<file>.damaged-N", so that no
// earlier copy is lost) and reported, and the inventory starts empty; single entries that make
// no sense are left out with a warning. Writes go through QCheckedSaveFile (new files 0600),
// so a failed write leaves the previous file as it was.
class QInventoryStore
{
public:
    static constexpr int FormatVersion = 1;

    // The store on fileName (default: inventory.json in the application's data directory; empty
    // when there is none, which reads as an empty inventory and cannot be saved).
    explicit QInventoryStore(const QString &fileName = defaultFileName());
    static QString defaultFileName();
    QString fileName() const { return m_fileName; }

    // Reads the file. True when it was read or is not there yet (an empty inventory). False
    // when it was damaged (now set aside; the inventory is empty) or could not be read; the
    // reason for the user is errorString(). Entries left out make no failure; they are
    // counted in skippedEntries() and logged.
    bool load();
    // Writes the inventory; false (with errorString()) when the file could not be written.
    bool save();
    QString errorString() const { return m_errorString; }
    int skippedEntries() const { return m_skipped; }

    // Sites ordered by name.
    QList<InventorySite> sites() const { return m_sites; }
    // The site of that name (invalid when there is none).
    InventorySite site(const QString &name) const;
    // Adds or replaces the site of its name.
    void setSite(const InventorySite &site);

    // The document of sites, and sites from a document: false (with *error) when the document
    // as a whole is not an inventory of a known version; *skipped counts entries left out.
    static QByteArray toJson(const QList<InventorySite> &sites);
    static bool fromJson(
        const QByteArray &json, QList<InventorySite> *sites, QString *error, int *skipped);

private:
    QString m_fileName;
    QList<InventorySite> m_sites;
    QString m_errorString;
    int m_skipped = 0;
};

#endif // QINVENTORYSTORE_H
