#pragma once

// The customer data cards: the "customer_card" message, the blocks of a customer summary
// and the credit report. Each is one layout pass over a CardCanvas; the pass returns the
// height it took.

#include "features/chat/presentation/timeline/cards/card_canvas.h"

#include "core/serialization/json_readers.h"

namespace orvane {

inline constexpr int kCustomerCardWidth = 340;
inline constexpr int kCreditReportWidth = 440;

// The customer card of a payload, `box.width()` wide from `box.topLeft()`. A non-empty
// "linkUrl" makes the whole card one link hit.
int layoutCustomerCard(CardCanvas& canvas, const QRect& box, const Json& payload);

// One block of a customer summary at `y`, `width` wide from `x`; 0 when it draws nothing.
int layoutCustomerSummaryBlock(CardCanvas& canvas, int x, int y, int width, const Json& block);

// The credit report card of a "creditReport" block with `selectedHint` shown in detail
// (bounded to the hints there are); its risk chips are hits by hint index.
int layoutCreditReport(CardCanvas& canvas, const QRect& box, const Json& block, int selectedHint);

}  // namespace orvane
