#pragma once

#include <QString>

#include <array>
#include <string_view>

namespace tolvane {

// The columns an update_<entity>_field operation may name, with the noun used in its refusal.
struct AllowedFields
{
    std::string_view noun;
    std::array<std::string_view, 5> fields; // unused slots are empty
    bool contains(const QString& field) const;
};

inline constexpr AllowedFields ALLOWED_DRAWING_FIELDS{"drawing", {"drawing_number", "revision", "title", "display_order", ""}};
inline constexpr AllowedFields ALLOWED_DOCUMENT_FIELDS{"document", {"document_number", "revision", "description", "", ""}};
inline constexpr AllowedFields ALLOWED_PARTICIPANT_FIELDS{"participant", {"name", "designation", "company", "email", "phone_number"}};
inline constexpr AllowedFields ALLOWED_SESSION_FIELDS{"session", {"date", "start_time", "end_time", "venue", ""}};
inline constexpr AllowedFields ALLOWED_ATTENDANCE_FIELDS{"attendance", {"status", "mode", "participation", "", ""}};
inline constexpr AllowedFields ALLOWED_CLOSEOUT_ATTACHMENT_FIELDS{"closeout attachment", {"document_number", "revision", "description", "", ""}};

// Raises InvalidFieldError("Invalid {noun} field: {field}") for a name outside the set, before any
// database work.
void require_allowed_field(const AllowedFields& allowed, const QString& field);

} // namespace tolvane
