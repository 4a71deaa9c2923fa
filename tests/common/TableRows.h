// Tables of cases whose rows fail one by one: a row's fatal failure (an
// ASSERT) or an exception ends that row alone, reported with the row's
// name, and the next row is judged as well.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace testsupport {

// Runs `row` (a callable without arguments, whose ASSERTs return from it)
// under the row's name; an exception it throws fails the row, named.
template <class Row>
void JudgeRow(const std::string& name, Row&& row) {
  SCOPED_TRACE(name);
  try {
    row();
  } catch (const std::exception& e) {
    ADD_FAILURE() << name << ": threw " << e.what();
  } catch (...) {
    ADD_FAILURE() << name << ": threw an exception of no standard kind";
  }
}

}  // namespace testsupport
