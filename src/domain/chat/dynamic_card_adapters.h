#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// Adapters that bring other payloads into the dynamic-card view shape (header, blocks,
// inputs) before anything reads them. Both return their argument unchanged when it is not
// theirs to change, and neither fails on odd shapes: wrong kinds are skipped.
namespace dynamic_card {

using Json = nlohmann::ordered_json;

// A "customer_summary_v1" payload becomes a customer profile view (or a credit report view
// when the credit facts are available).
Json adaptCustomerSummaryPayload(const Json& payload);

// Typed items of key-value blocks become form inputs placed before the existing inputs.
Json adaptDynamicFormPayload(const Json& payload);

// Both in order, as the card view and its summary read a dynamic card.
Json adaptDynamicCardPayload(const Json& payload);

// The trimmed "title" of the header of adaptDynamicCardPayload(payload) (empty when the
// header is no object), without adapting the parts a summary does not read: the form
// adapter keeps the header as it is.
QString adaptedDynamicCardTitle(const Json& payload);

// Exposed for tests: the first of label and code whose trimmed text is neither empty nor a
// placeholder key ("item_3").
QString customerSummaryDisplayLabel(const Json& label, const Json& code);

}  // namespace dynamic_card
