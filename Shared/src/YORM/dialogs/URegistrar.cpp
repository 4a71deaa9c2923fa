/*
 * Keeps one table from class id to factory, shared by registration, lookup and creation;
 * CreateObject passes the stream to the factory found there.
 */
#include "dialogs/URegistrar.h"

std::map<UInt32, URegistrar::Factory>& URegistrar::ClassTable() {
  // Made on first use, so registrations from static constructors find it.
  static std::map<UInt32, Factory> sClassTable;
  return sClassTable;
}

void URegistrar::RegisterClass(UInt32 classID, Factory factory) {
  ClassTable()[classID] = factory;
}

void* URegistrar::CreateObject(UInt32 classID, LStream* stream) {
  auto& table = ClassTable();
  auto it = table.find(classID);
  // A null factory counts as not registered, the same test that IsRegistered makes.
  if (it == table.end() || it->second == nullptr) return nullptr;
  return it->second(stream);
}

bool URegistrar::IsRegistered(UInt32 classID) {
  auto& table = ClassTable();
  auto it = table.find(classID);
  return it != table.end() && it->second != nullptr;
}
