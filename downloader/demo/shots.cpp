// flashgate-shots: pictures of the windows for the documentation. Runs a
// whole download against the simulated chip, then saves the main window,
// the options editor, the flash read-out dialog and the about box as PNG
// files, the screen with the script editor over the main window after a
// check that failed, and last the main window after a download through the
// simulated probe. Run it on a display, e.g.
//   platform/xvfb/xvfb-shot -s 1280x900 -k -- build/downloader/flashgate-shots OUTDIR
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "FormMain.h"
#include "bootsim.h"
#include "formabout.h"
#include "formdump.h"
#include "formprop.h"
#include "formscript.h"
#include "inifile.h"
#include "utils.h"
#include "waitfor.h"

namespace {

void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(out);
  QTemporaryDir dir;
  bootsim::BootSim sim;
  sim.SetAnnounceOnOpen(true);

  QByteArray image(40000, 0);
  for (int i = 0; i < image.size(); ++i) image[i] = char(i * 7);
  const QString imagePath = dir.filePath("example-app.bin");
  QFile f(imagePath);
  f.open(QIODevice::WriteOnly);
  f.write(image);
  f.close();
  const QString ini = dir.filePath("settings.ini");
  QFile s(ini);
  s.open(QIODevice::WriteOnly);
  s.write(QStringLiteral("[uart]\nPort=%1\nBaud=921600\n[options]\nbatch=0\n[bin-0]\nChecked=1\nFileName=%2\nAddress=16384\n"
                         "[bin-1]\nChecked=0\nFileName=%2\nAddress=0x20000000\n")
              .arg(QString::fromStdString(sim.PtyPath()), imagePath)
              .toUtf8());
  s.close();

  TMainForm form({ini});
  form.show();
  form.StartBtnClick();
  bool ok = WaitFor([&] {
    return form.StartBtn->isEnabled() && form.LogBox->count() > 0 &&
           form.LogBox->item(form.LogBox->count() - 1)->text().endsWith("closed with reason ccShutdown");
  }, 60000, 10);
  Settle(300);
  form.grab().save(out + "/flashgate-main.png");
  form.PropForm->Attach(form.Operations, QStringLiteral("Setup Downloading Options"));
  form.PropForm->show();
  Settle(300);
  form.PropForm->grab().save(out + "/flashgate-options.png");
  form.PropForm->Detach();
  form.PropForm->hide();
  form.DumpForm->show();
  Settle(200);
  form.DumpForm->grab().save(out + "/flashgate-dump.png");
  form.DumpForm->hide();
  form.AboutForm->show();
  Settle(200);
  form.AboutForm->grab().save(out + "/flashgate-about.png");
  form.AboutForm->hide();

  // The script editor over the main window, whose log ends with the error of
  // a check: a misspelt name in the checksum example.
  QFile example(ExeFolder() + "examples/checksum.pas");
  example.open(QIODevice::ReadOnly);
  form.ScriptText = QString::fromUtf8(example.readAll()).replace("Crc16(Image)", "Crc16(Imgae)");
  form.move(0, 0);
  TScriptForm* editor = form.ScriptForm;
  editor->LoadEditor();
  editor->move(form.screen()->geometry().width() - editor->width(), 0);
  editor->show();
  editor->ToolButton1Click();
  editor->SynEdit1->setCursorPosition(37, 4);  // the line of the error
  editor->SynEdit1->ensureLineVisible(40);
  form.LogBox->clearSelection();                // so that the error line shows its colour
  Settle(300);
  form.screen()->grabWindow(0).save(out + "/flashgate-script.png");
  editor->hide();

  // The same image through the simulated probe; the log shows only that road.
  const QString scenario = dir.filePath("probe.ini");
  QFile p(scenario);
  p.open(QIODevice::WriteOnly);
  p.write(QStringLiteral("[probe]\nserial = 0240000034\nrtt = none\nspecial_page = 0x86000\nflash_image = %1\n")
              .arg(dir.filePath("flash.bin"))
              .toUtf8());
  p.close();
  qputenv("DAPBRIDGE_SCENARIO", scenario.toLocal8Bit());
  form.PortSettings->SetPort(QStringLiteral("DAPLink"));
  form.ClearClick();
  form.StartBtnClick();
  const bool probeOk = WaitFor([&] {
    return form.StartBtn->isEnabled() &&
           !form.LogBox->findItems(QStringLiteral("] done."), Qt::MatchEndsWith).isEmpty();
  }, 60000, 10);
  Settle(300);
  form.grab().save(out + "/flashgate-probe.png");
  printf("%s: flashgate-main.png, flashgate-options.png, flashgate-dump.png, flashgate-about.png, "
         "flashgate-script.png, flashgate-probe.png in %s\n",
         ok && probeOk ? "saved" : "a download did not finish; saved", qPrintable(out));
  return ok && probeOk ? 0 : 1;
}
