// CFastList: a list of (pointer, key) elements held in a fixed table of
// links, with a binary search tree over the keys threaded through the same
// links.  Elements are found by key through the tree and by position
// through the list; keys are unique.
//
// Slot 0 of the table is the root of the key tree and holds no element:
// every element hangs below its greater branch, and an index of 0 in a link
// means "none".  The free-slot set has 512 bits, so a list holds at most 511
// elements.
#pragma once

#include <vector>

#include "toolbox/MacTypes.h"

class CFastList {
public:
  struct FastLink {
    void* content;
    UInt32 key;
    SInt16 next;
    SInt16 previous;
    SInt16 lesser;
    SInt16 greater;
  };

  // Slots of the free-slot set.
  static constexpr SInt32 kMaxSlots = 512;

  // An empty list with room for `capacity` slots, the root included (at
  // least 2, at most kMaxSlots; other values are held at those limits).
  explicit CFastList(SInt32 capacity = kMaxSlots);
  CFastList(const CFastList&) = delete;
  CFastList& operator=(const CFastList&) = delete;

  // Takes the first free slot for an element and enters its key in the
  // tree; answers the slot.  Throws CLoggingException "AddToMap" when no
  // slot is free ("CFastList could not find an empty slot"), when the free
  // slot lies beyond the capacity ("Oops, CFastList has run out of space")
  // and for a key already present ("CFastList push_back found duplicate
  // key"); the list is then unchanged.
  SInt16 AddToMap(void* content, UInt32 key);

  void push_back(void* content, UInt32 key);
  void push_front(void* content, UInt32 key);
  // Before the element at position n; n < 0 puts it first, n at or beyond
  // the count last.
  void insert(void* content, UInt32 key, SInt32 n);

  // Head and tail; an empty list throws CLoggingException ("first" /
  // "last", "called when list is empty").
  FastLink* first() const;
  FastLink* last() const;
  // The neighbouring link, or null.
  FastLink* next(const FastLink* link) const;
  FastLink* previous(const FastLink* link) const;

  // The content of the element with that key, or null.
  void* findByKey(UInt32 key) const;
  // The content of the element n steps from the head; n outside the list
  // throws CLoggingException "findByIndex" ("index out of range").
  void* findByIndex(SInt32 n) const;

  // Removal: the element leaves the list and the key tree and its slot is
  // free again.  Each answers 1 when it removed an element and 0 when there
  // was none; eraseByIndex throws CLoggingException "eraseByIndex" ("index
  // out of range") for a position outside a list that is not empty.
  SInt32 eraseByIndex(SInt32 n);
  SInt32 eraseByKey(UInt32 key);
  SInt32 eraseByContent(void* content);
  SInt32 erase(FastLink* link);

  SInt32 size() const { return mCount; }
  bool empty() const { return mCount == 0; }
  SInt32 capacity() const { return mCapacity; }

private:
  // The slot holding `key`, or 0; `parent` receives the slot whose child it
  // is (or where it would hang).
  SInt16 FindSlot(UInt32 key, SInt16& parent) const;
  SInt16 SlotAt(SInt32 n) const;
  void Remove(SInt16 slot);
  void SetSlotBit(SInt32 slot, bool used);

  std::vector<FastLink> mLinks;
  SInt32 mCapacity;
  SInt16 mHead;
  SInt16 mTail;
  SInt32 mCount;
  UInt32 mFreeSlots[16];
};
