// The probe downloader for the Alder family: the entry address and the read
// protection are set by rewriting the special flash page at 0x86000.
#pragma once

#include "downloaderdap.h"

class TDownloaderDAPLinkAlder : public TDownloaderDAPLink {
  Q_OBJECT
public:
  static constexpr uint32_t SpecialPageAddress = 0x86000;
  static constexpr int SpecialPageSize = 8192;
  static constexpr int EntryOffset = 0x1FFC;           // entry address, little-endian
  static constexpr int ReadProtectionOffset = 0x1FF0;  // read-protection marker, little-endian
  // The marker the chip's boot code takes for "read protection on".
  static constexpr uint32_t DefaultReadProtectionMarker = 0xA55A5AA5;

  using TDownloaderDAPLink::TDownloaderDAPLink;

  // Written at ReadProtectionOffset when read protection is asked for.
  uint32_t ReadProtectionMarker = DefaultReadProtectionMarker;

protected:
  void BeginItems() override;
  void SetEntryStep() override;
  void ReadProtectionStep() override;
  void LaunchStep() override;

private:
  void ReadSpecialPage();
  // Completions of the page's read and write-back.
  void OnSpecialPageRead();
  void OnSpecialPageWritten();

  TMemoryStream SpecialPage;
  bool SpecialPageRead = false;
};
