#include "docview/ZEPRINDoc.h"

#include <QFile>
#include <QFileInfo>

#include "app/Resources.h"
#include "platform/AtomicFile.h"
#include "record/Texts.h"

namespace zeprin {

CZEPRINDoc::CZEPRINDoc() : m_pImageProc(std::make_unique<CImageProc>()), m_imageProc(*m_pImageProc) {}
CZEPRINDoc::~CZEPRINDoc() = default;

bool CZEPRINDoc::OnNewDocument() {
    m_strPathName.clear();
    SetTitle(QString::fromStdString(res::kUntitled));
    emit updateAllViews();
    return true;
}

bool CZEPRINDoc::OnOpenDocument(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // The document stores nothing, so nothing is read.
    SetPathName(path);
    emit updateAllViews();
    return true;
}

bool CZEPRINDoc::OnSaveDocument(const QString& path, QString& error) {
    AtomicFile file(QFile::encodeName(path).toStdString());
    if (!file.open() || !file.commit()) {
        error = QString::fromStdString(file.error());
        return false;
    }
    SetPathName(path);
    return true;
}

void CZEPRINDoc::SetTitle(const QString& title) {
    m_strTitle = title;
    emit titleChanged(title);
}

void CZEPRINDoc::SetPathName(const QString& path) {
    m_strPathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
}

}  // namespace zeprin
