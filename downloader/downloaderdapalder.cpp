#include "downloaderdapalder.h"

#include "meminfo.h"

namespace {

void PutWord(QByteArray& bytes, int offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = char(value >> (8 * i));
}

}  // namespace

void TDownloaderDAPLinkAlder::BeginItems() {
  SpecialPageRead = false;
  TDownloaderDAPLink::BeginItems();
}

void TDownloaderDAPLinkAlder::SetEntryStep() {
  if (!Operations->SetEntryAddress()->Enabled()) {
    WriteProtectionStep();
    return;
  }
  Pending = [this] { WriteProtectionStep(); };
  ReadSpecialPage();
}

void TDownloaderDAPLinkAlder::ReadProtectionStep() {
  if (!Operations->ReadProtection()->Enabled()) {
    LaunchStep();
    return;
  }
  Pending = [this] { LaunchStep(); };
  ReadSpecialPage();
}

// The page is read once per target; the pending step follows.
void TDownloaderDAPLinkAlder::ReadSpecialPage() {
  if (SpecialPageRead) {
    RunPending();
    return;
  }
  ReadAsync(SpecialPageAddress, SpecialPageSize, -1, &SpecialPage, [this] { OnSpecialPageRead(); });
}

void TDownloaderDAPLinkAlder::OnSpecialPageRead() {
  if (CallResult != DAP_OK) {
    Log(QStringLiteral("failed to read special page"), lkError);
    SetActive(false);
    return;
  }
  SpecialPageRead = true;
  RunPending();
}

// With the page read: the entry (when it lies in flash) and the marker go
// into it, all other bytes stay as read, and it is written back before the
// target is reset and run.
void TDownloaderDAPLinkAlder::LaunchStep() {
  if (!SpecialPageRead) {
    TDownloaderDAPLink::LaunchStep();
    return;
  }
  TOpSetEntry* entry = Operations->SetEntryAddress();
  if (entry->Enabled() && MemClassOf(entry->Value()) == mcFlash) PutWord(SpecialPage.Bytes, EntryOffset, entry->Value());
  if (Operations->ReadProtection()->Enabled()) PutWord(SpecialPage.Bytes, ReadProtectionOffset, ReadProtectionMarker);
  DownloadAsync(SpecialPageAddress, SpecialPage.Bytes, -1, [this] { OnSpecialPageWritten(); });
}

// Written back: the target is reset and run.
void TDownloaderDAPLinkAlder::OnSpecialPageWritten() {
  if (CallResult != DAP_OK) {
    Log(QStringLiteral("failed to write special page"), lkError);
    SetActive(false);
    return;
  }
  TDownloaderDAPLink::LaunchStep();
}
