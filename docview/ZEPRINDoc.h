// The document: holds the measurement record and nothing else of substance. The framework's
// new, open and save commands reuse it and never touch the record.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "record/ImageProc.h"

namespace zeprin::internal {

class CZEPRINDoc : public QObject {
    Q_OBJECT
public:
    // The framework's title of a document without a file.
    static constexpr const char* kUntitled = "無題";

    CZEPRINDoc();
    ~CZEPRINDoc() override;

private:
    std::unique_ptr<CImageProc> m_pImageProc;  // 17 MB: on the heap, once

public:
    CImageProc& m_imageProc;

    // New document: the untitled name, no path. Always succeeds.
    bool OnNewDocument();
    // Opens the file (it must be readable), reads nothing from it, and takes its name as the
    // title. False with the reason when it cannot be opened.
    bool OnOpenDocument(const QString& path, QString& error);
    // Saves the document, which stores nothing: a new file is created empty, and a file that
    // is there already is left exactly as it was (there is nothing to put in its place).
    enum class SaveResult { Written, LeftAsItWas, Failed };
    SaveResult OnSaveDocument(const QString& path, QString& error);

    const QString& GetTitle() const { return m_strTitle; }
    const QString& GetPathName() const { return m_strPathName; }
    void SetTitle(const QString& title);
    void SetPathName(const QString& path);

signals:
    void titleChanged(const QString& title);
    // The views should repaint in the current display mode.
    void updateAllViews();

private:
    QString m_strTitle;
    QString m_strPathName;
};

}  // namespace zeprin::internal
