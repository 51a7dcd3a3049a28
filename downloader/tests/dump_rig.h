// A Flash Dump against the simulated boot loader: the dumper's port is the
// simulator's pseudo-terminal, and a dump that is done stops the dumper.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "bootsim.h"
#include "flashdumper.h"

namespace testsupport {

struct DumpRig {
  explicit DumpRig(int timeoutMs) {
    port.SetPort(QString::fromStdString(sim.PtyPath()));
    port.SetTimeout(timeoutMs);
    dumper.OnDone = [](TFlashDumper* d) { d->SetActive(false); };
  }

  // Puts bytes into the simulated chip's flash.
  void Flash(uint32_t address, const QByteArray& bytes) {
    sim.WriteFlash(address, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }

  bootsim::BootSim sim;
  TPortSettings port;
  TFlashDumper dumper;
};

}  // namespace testsupport
