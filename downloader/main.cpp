// Flashgate: the image downloader.
//
//   flashgate [SETTINGS.ini] [:start]
//
// The settings file is the last argument that names an existing file and
// does not begin with ":"; without one, "settings.ini" beside the program.
// ":start" presses Start once the window is shown (used by the demo).
#include <QApplication>
#include <QTimer>

#include "Async.h"
#include "FormMain.h"
#include "file_save.h"
#include "waitfor.h"

int main(int argc, char** argv) {
  // Under a file size limit a save past it fails and is told as a full
  // disk is, instead of ending the program.
  filesave::ignore_file_size_signal();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Downloader"));
  QStringList args = QApplication::arguments();
  args.removeFirst();
  TMainForm form(args);
  form.show();
  if (args.contains(QStringLiteral(":start"))) QTimer::singleShot(300, &form, &TMainForm::StartBtnClick);
  const int rc = app.exec();
  // The window may have closed during a probe transfer: the transfer ends,
  // and its downloader and handle are freed, before the program does.
  WaitFor([] { return LiveAsyncCalls() == 0 && PendingUiThreadPosts() == 0; }, 120000, 10);
  return rc;
}
