#include <cstdint>
#include <string>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "operations/OperationSteps.h"
#include "operations/Operations.h"
#include "platform/Tick.h"
#include "settings/Settings.h"

namespace morvane {

void TOperations::AutoButtonClick() {
  succeeded_ = false;
  view_.RepaintButton(TOperationButton::Auto);
  TStatusBar& bar = view_.StatusBar();
  if (!LoadImageStep(view_)) return;
  bar.SetText("Hexdatei gelesen,");
  bar.Repaint();

  // Each step goes on only when the text of the one before says it succeeded.
  std::string result;
  TEraseFallback fallback = TEraseFallback::None;
  const bool erased = RunEraseChip(port_, view_.EraseMode(), IniRec.Pages, result, bar,
                                   view_.EraseOptions(), ImageOnlyRanges(view_), &fallback);
  view_.EraseFallbackUsed(fallback, erased);
  bar.SetText(result);
  if (result.find("OK,") == std::string::npos) return;

  const uint32_t t0 = GetTickMs();
  bar.SetText("programmiere..");
  bar.Repaint();
  const bool programmed = RunProgramStep(port_, view_, result);
  const uint32_t t1 = GetTickMs();
  bar.SetText(result);
  bar.Repaint();
  if (result.find("..ende,") == std::string::npos) return;

  const bool verified = RunVerifyStep(port_, view_, result);
  const uint32_t t2 = GetTickMs();
  bar.SetText("programmiert in " + std::to_string(t1 - t0) + " ms, " + result + " in " +
              std::to_string(t2 - t1) + " ms");
  succeeded_ = erased && programmed && verified;
  StartApplication(port_, IniRec.ApStart == 1);
}

}  // namespace morvane
