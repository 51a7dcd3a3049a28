// The main window: image rows, memory map, log, buttons and menus, the
// settings file, and the download control.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "downloadbase.h"
#include "meminfo.h"

class IPrompt;
class QAction;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class TAboutForm;
class TBinSelForm;
class TDumpForm;
class TPropForm;
class TScriptForm;

constexpr const char* kAppCaption = "NORVALE Image Downloader (v1.1.4) ";

// The settings file: the last argument that does not begin with ":" and
// names an existing file, else "settings.ini" in the executable's folder.
QString ChooseSettingsFile(const QStringList& arguments, const QString& exeFolder);
// Line colour of a log kind.
QColor LogKindColor(int kind);
// The downloader for the port: the Alder probe downloader for a port text
// beginning with "DAPLink" (any case), else the serial downloader; the port
// settings are applied to it.
TDownloader* CreateDownloader(const TPortSettings& portSettings, TOperations* operations, TOpBatch* batch);

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  // `arguments` without the program name.
  explicit TMainForm(const QStringList& arguments, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Questions and file dialogs go through this (tests answer them).
  void SetPrompt(IPrompt* prompt);
  IPrompt* Prompt() const { return prompt_; }

  void AddLog(const QString& text, const QColor& color);
  // printf-style format, then AddLog.
  void AddLogFmt(const QColor& color, const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(3, 4);
  void SetIdle(bool idle);
  void SaveSettings();
  void LoadSettings();

  // Button and menu handlers.
  void StartBtnClick();
  void StopBtnClick();
  void RestartBtnClick();
  void ForceBtnClick();
  void LoadBtnClick();
  void OpenIniFileExecute();
  void ToolFlashDumpExecute();
  void ActionImportHexExecute();
  void FileMergeExecute();
  void ScriptBtnClick();
  void UartSetupClick();
  void OnOptionsBtnClick();
  void OptionsBtn1Click();
  void MenuItem2Click();
  void MenuItem4Click();
  void ClearClick();
  void ActionCopyLogExecute();

  QString IniFile;
  QString ScriptText;
  TOperations* Operations;
  TOpBatch* Batch;
  TPortSettings* PortSettings;
  std::shared_ptr<IBatchDecoration> Decoration;
  QPointer<TDownloader> Downloader;
  std::vector<TBinSelForm*> Rows;

  QPushButton *StartBtn, *LoadBtn, *ForceBtn, *ScriptBtn, *UartSetup, *RestartBtn, *StopBtn, *OptionsBtn1,
      *OptionsBtn;
  QListWidget* LogBox;
  QAction *OpenIniFile, *FileMerge, *ActionImportHex, *ExitAction, *ToolFlashDump, *AboutAction;
  QFrame* FullMemShape;
  QFrame* Flash2Shape;
  QFrame* RomMemShape;
  QLabel *MaxAddrLabel, *HalfAddrLabel;
  TPropForm* PropForm;
  TAboutForm* AboutForm;
  TScriptForm* ScriptForm;
  TDumpForm* DumpForm;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildRows();
  void LayoutMemoryMap();
  bool CheckOptions();
  // Checks every ticked row against its file as it is now and shows the
  // result in the row; with `images`, each file is read once and the bytes
  // of each valid row go there (empty for the others), in row order.
  std::vector<TBinRowState> CheckRowsNow(std::vector<QByteArray>* images = nullptr);
  // The rows as their last checks left them.
  std::vector<TBinRowState> RowStates() const;
  void UpdateButtons(const TDownloader& dl);
  void DisposeDownloader();
  // Runs a handler and shows an error it raises in an error box.
  void Guard(const std::function<void()>& handler);

  IPrompt* prompt_;
  std::unique_ptr<IPrompt> ownPrompt_;
  QWidget* mapPanel_;
  QVBoxLayout* rowsBox_;
  bool shown_ = false;
  // The settings file is there but could not be read: it is not written.
  bool settingsUnreadable_ = false;
};
