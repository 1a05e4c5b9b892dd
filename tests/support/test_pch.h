#pragma once
#include "core/pch/pch.h"
#include <QtTest/QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
