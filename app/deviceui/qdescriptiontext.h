#ifndef QDESCRIPTIONTEXT_H
#define QDESCRIPTIONTEXT_H

#include <QString>

// The texts of module descriptions (labels, row and column labels, group and folder titles) in
// the user interface's language. Their catalogue is built from the descriptions by
// scripts/extract-description-texts.py (context "ModuleDescription",
// Ortelia-500-descriptions_<language>.qm, installed with the program's own translation); the
// description files stay in English.
namespace DescriptionText {

constexpr char Context[] = "ModuleDescription";

// The translation of text; a text with a number ("Channel 3") is also looked up with the
// number as "%1" ("Channel %1"). The text itself when there is none.
QString translated(const QString &text);

} // namespace DescriptionText

#endif // QDESCRIPTIONTEXT_H
