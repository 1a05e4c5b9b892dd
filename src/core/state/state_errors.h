#pragma once

#include "core/errors/app_errors.h"

namespace orvane {

// A fixed value was read from a container that was created without it.
class MissingOverrideError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("UnimplementedError"); }
};

// A provider needed itself, directly or through others, while it was being built.
class ProviderCycleError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("ProviderCycleError"); }
};

}  // namespace orvane
