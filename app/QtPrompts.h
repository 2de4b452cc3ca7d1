// The operator's side of the record's prompts on the desktop: message boxes, Qt's file
// dialogs and the parameter dialog.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "platform/Prompts.h"

namespace zeprin::internal {

class CParamDlg;

class QtPrompts final : public Prompts {
public:
    // owner: the window the dialogs belong to (the main frame).
    explicit QtPrompts(QWidget* owner = nullptr);
    ~QtPrompts() override;

    void setOwner(QWidget* owner) { m_owner = owner; }

    void message(const std::string& text) override;
    bool confirm(const std::string& text) override;
    std::optional<std::string> openFile(const FileDialog& dialog) override;
    std::optional<std::string> saveFile(const FileDialog& dialog) override;
    // The one parameter dialog of the run, built on first use.
    bool editParameters(ParameterTexts& texts) override;

    CParamDlg* paramDialog() const;

    // A file dialog of the system's description. Names match the patterns whatever their case:
    // a Windows dialog showed image.bmp under *.BMP.
    static std::optional<std::string> runFileDialog(QWidget* parent, const FileDialog& dialog, bool save);
    // "ビットマップ(*.BMP)|*.BMP||" as Qt's name filters: each description with its patterns.
    static QStringList nameFilters(const std::string& systemFilter);

private:
    static void showMessage(QWidget* owner, const QString& text);

    QPointer<QWidget> m_owner;
    // Owned by the owner window when there is one (it goes with the window), else by us.
    QPointer<CParamDlg> m_paramDlg;
};

}  // namespace zeprin::internal
