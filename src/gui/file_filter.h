// File dialog filters: "description|pattern[;pattern]|..." as the session gives them, turned
// into the form the Qt file dialog reads.
#pragma once

#include <QString>

namespace verup::gui {

// "Images (KX*.*)|KX*.???" becomes "Images (KX*.*) (KX*.???)"; several description/pattern
// pairs become entries separated by ";;", and ";" between patterns becomes a space. A
// description without a pattern is shown with the pattern "*".
QString QtFileFilter(const QString& filter);

}  // namespace verup::gui
