// The version confirmation on a terminal (TVerCheckView): both versions and whether the image's
// is newer, the same or older, then はい or いいえ. With --yes, the same or an older version is
// written only when the user allowed it (--allow-reinstall, --allow-older); otherwise the
// answer is いいえ and nothing changes.
#pragma once

#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/prompter.h"
#include "cli/version_order.h"
#include "core/ports.h"

namespace verup::cli {

// Which versions --yes writes beside a newer one.
struct VersionsAllowed {
  bool same = false;   // --allow-reinstall
  bool older = false;  // --allow-older
};

// Whether --yes writes an image whose version stands so to the adapter's (an unknown order is
// left to the session's own check).
bool YesWrites(std::optional<VersionOrder> order, VersionsAllowed allowed);

// The line that says how the image's version stands to the adapter's; empty when either is
// unknown. With `yes_refused`, what --yes would need to write it follows on a line of its own.
std::string VersionOrderLines(const std::string& adapter, const std::string& image,
                              bool yes_refused = false);

class VerCheckView : public verup::TVerCheckView {
 public:
  // `prompter`: nullptr when `yes` answers for the user.
  VerCheckView(Console& console, Prompter* prompter, bool yes, VersionsAllowed allowed = {})
      : console_(console), prompter_(prompter), yes_(yes), allowed_(allowed) {}

  void SetVer(const std::string& text) override { ver_ = text; }
  void SetUpver(const std::string& text) override { upver_ = text; }
  int ShowModal() override;

  // --yes declined the version because it is not newer and was not allowed.
  bool RefusedNotNewer() const { return refused_not_newer_; }

 private:
  Console& console_;
  Prompter* prompter_;
  const bool yes_;
  const VersionsAllowed allowed_;
  std::string ver_;
  std::string upver_;
  bool refused_not_newer_ = false;
};

}  // namespace verup::cli
