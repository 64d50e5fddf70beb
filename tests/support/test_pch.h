#pragma once
// The headers that nearly every test includes and that cost the most to
// compile: Qt Test, and the JSON library behind the document. They are
// compiled once per build folder and reused by the test programs.

#include <QTest>

#include "common/json.h"
