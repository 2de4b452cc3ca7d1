/*
 * Handles new, open and save by changing only the path and title, and tells the views by signals.
 * The measurement record is created once and survives all three commands.
 */
#include "docview/ZEPRINDoc.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/SystemError.h"
#include "formats/Messages.h"

namespace zeprin::internal {

// The reference binds to the heap record, so m_pImageProc must stay declared before m_imageProc.
CZEPRINDoc::CZEPRINDoc() : m_pImageProc(std::make_unique<CImageProc>()), m_imageProc(*m_pImageProc) {}
CZEPRINDoc::~CZEPRINDoc() = default;

bool CZEPRINDoc::OnNewDocument() {
    m_strPathName.clear();
    SetTitle(QString::fromUtf8(kUntitled));
    emit updateAllViews();
    return true;
}

bool CZEPRINDoc::OnOpenDocument(const QString& path, QString& error) {
    // Opening is the test for readability; O_NONBLOCK keeps a named pipe without a writer from
    // blocking the call.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QString::fromStdString(systemReason(errno));
        return false;
    }
    ::close(fd);
    // The document stores nothing, so nothing is read.
    SetPathName(path);
    emit updateAllViews();
    return true;
}

CZEPRINDoc::SaveResult CZEPRINDoc::OnSaveDocument(const QString& path, QString& error) {
    // Saving once wrote the empty document over whatever file had been opened: a parameter
    // list opened by mistake came back 0 bytes long.
    if (QFileInfo::exists(path)) {
        SetPathName(path);
        return SaveResult::LeftAsItWas;
    }
    // Committing without a write leaves an empty file. The path and title change only after that,
    // so a failed save keeps the old ones.
    AtomicFile file(QFile::encodeName(path).toStdString());
    if (!file.open() || !file.commit()) {
        error = QString::fromStdString(file.error());
        return SaveResult::Failed;
    }
    SetPathName(path);
    return SaveResult::Written;
}

void CZEPRINDoc::SetTitle(const QString& title) {
    m_strTitle = title;
    emit titleChanged(title);
}

void CZEPRINDoc::SetPathName(const QString& path) {
    // The path is set before SetTitle emits titleChanged, so a listener already reads the new one.
    m_strPathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
}

}  // namespace zeprin::internal
