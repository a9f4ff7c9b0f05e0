#pragma once

#include <QMessageBox>
#include <QString>

namespace zelto {

// A modal message box whose text is shown as plain text, never as markup:
// file names and server texts may hold "<", ">" or "&" (QMessageBox would
// take a text that looks like HTML for rich text). `defaultButton` is the
// one Enter presses. Returns the button chosen.
QMessageBox::StandardButton
PlainMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace zelto
