/*
 * Keeps each element in one table slot that carries two sets of links: next and previous for the
 * caller's order, lesser and greater for the search by key. Adding goes through AddToMap, which
 * picks a slot and hangs it in the tree; push_back, push_front or insert then joins it to the
 * order. The erase methods find a slot and leave both unlinkings to Remove. The tree is not
 * rebalanced, so keys added in rising order form a chain and a search may visit each element.
 */
#include "channels/CFastList.h"

#include <algorithm>

#include "foundation/CException.h"

// The table gets its full size here and is not resized later, so link pointers handed out by
// first, next and the others stay valid addresses for the life of the list.
CFastList::CFastList(SInt32 capacity)
    : mLinks(), mCapacity(std::clamp<SInt32>(capacity, 2, kMaxSlots)), mHead(0), mTail(0), mCount(0),
      mFreeSlots{} {
  mLinks.assign(size_t(mCapacity), FastLink{nullptr, 0, 0, 0, 0, 0});
  SetSlotBit(0, true);  // the tree's root
}

void CFastList::SetSlotBit(SInt32 slot, bool used) {
  // A set bit means the slot is in use, and slots count from the top bit of each word down: slot
  // 33 is word 1, mask 0x40000000.
  const UInt32 bit = UInt32(1) << (31 - (slot & 31));
  if (used) {
    mFreeSlots[slot >> 5] |= bit;
  } else {
    mFreeSlots[slot >> 5] &= ~bit;
  }
}

// On a miss, parent is the last slot visited, which is where a new key belongs. With 50 at the top
// and 30 below it, a search for 40 passes 50 and 30, finds no greater branch there and leaves the
// slot of 30 as parent.
SInt16 CFastList::FindSlot(UInt32 key, SInt16& parent) const {
  // The root holds no element: the search always continues to its greater
  // branch.
  parent = 0;
  SInt16 slot = mLinks[0].greater;
  while (slot != 0) {
    const FastLink& link = mLinks[size_t(slot)];
    if (key == link.key) return slot;
    parent = slot;
    slot = key < link.key ? link.lesser : link.greater;
  }
  return 0;
}

SInt16 CFastList::AddToMap(void* content, UInt32 key) {
  SInt32 slot = -1;
  for (SInt32 word = 0; word < 16 && slot < 0; ++word) {
    const UInt32 bits = mFreeSlots[word];
    if (bits == 0xFFFFFFFFu) continue;
    // Scanning from the top bit finds the lowest free slot, so the capacity test below fails only
    // when every slot under mCapacity is taken. With capacity 2, slot 1 takes the one element and
    // the next call finds slot 2 and throws.
    for (SInt32 bit = 31; bit >= 0; --bit) {
      if ((bits & (UInt32(1) << bit)) == 0) {
        slot = word * 32 + (31 - bit);
        break;
      }
    }
  }
  if (slot < 0) throw CLoggingException("AddToMap", "CFastList could not find an empty slot");
  if (slot >= mCapacity) throw CLoggingException("AddToMap", "Oops, CFastList has run out of space");
  SInt16 parent = 0;
  if (FindSlot(key, parent) != 0) throw CLoggingException("AddToMap", "CFastList push_back found duplicate key");

  FastLink& link = mLinks[size_t(slot)];
  link = FastLink{content, key, 0, 0, 0, 0};
  if (parent == 0) {
    mLinks[0].greater = SInt16(slot);
  } else if (key < mLinks[size_t(parent)].key) {
    mLinks[size_t(parent)].lesser = SInt16(slot);
  } else {
    mLinks[size_t(parent)].greater = SInt16(slot);
  }
  SetSlotBit(slot, true);
  ++mCount;
  return SInt16(slot);
}

void CFastList::push_back(void* content, UInt32 key) {
  // This call may throw, so it comes before any change to the order or to mTail.
  const SInt16 slot = AddToMap(content, key);
  FastLink& link = mLinks[size_t(slot)];
  link.next = 0;
  link.previous = mTail;
  if (mTail != 0) {
    mLinks[size_t(mTail)].next = slot;
  } else {
    mHead = slot;
  }
  mTail = slot;
}

void CFastList::push_front(void* content, UInt32 key) {
  const SInt16 slot = AddToMap(content, key);
  FastLink& link = mLinks[size_t(slot)];
  link.previous = 0;
  link.next = mHead;
  if (mHead != 0) {
    mLinks[size_t(mHead)].previous = slot;
  } else {
    mTail = slot;
  }
  mHead = slot;
}

void CFastList::insert(void* content, UInt32 key, SInt32 n) {
  if (n <= 0) {
    push_front(content, key);
    return;
  }
  if (n >= mCount) {
    push_back(content, key);
    return;
  }
  // For the order A, B, C and n = 1, before is B and prior is A, so the new element lands between
  // them.
  const SInt16 before = SlotAt(n);
  const SInt16 slot = AddToMap(content, key);
  FastLink& link = mLinks[size_t(slot)];
  const SInt16 prior = mLinks[size_t(before)].previous;
  link.previous = prior;
  link.next = before;
  mLinks[size_t(before)].previous = slot;
  mLinks[size_t(prior)].next = slot;  // n > 0, so there is an element before
}

// Walks from the head, so the cost grows with n; the answer is 0 when the list ends first.
SInt16 CFastList::SlotAt(SInt32 n) const {
  SInt16 slot = mHead;
  for (SInt32 i = 0; i < n && slot != 0; ++i) slot = mLinks[size_t(slot)].next;
  return slot;
}

CFastList::FastLink* CFastList::first() const {
  if (mCount == 0) throw CLoggingException("first", "called when list is empty");
  return const_cast<FastLink*>(&mLinks[size_t(mHead)]);
}

CFastList::FastLink* CFastList::last() const {
  if (mCount == 0) throw CLoggingException("last", "called when list is empty");
  return const_cast<FastLink*>(&mLinks[size_t(mTail)]);
}

CFastList::FastLink* CFastList::next(const FastLink* link) const {
  if (!link || link->next == 0) return nullptr;
  return const_cast<FastLink*>(&mLinks[size_t(link->next)]);
}

CFastList::FastLink* CFastList::previous(const FastLink* link) const {
  if (!link || link->previous == 0) return nullptr;
  return const_cast<FastLink*>(&mLinks[size_t(link->previous)]);
}

void* CFastList::findByKey(UInt32 key) const {
  SInt16 parent = 0;
  const SInt16 slot = FindSlot(key, parent);
  return slot != 0 ? mLinks[size_t(slot)].content : nullptr;
}

void* CFastList::findByIndex(SInt32 n) const {
  if (n < 0 || n >= mCount) throw CLoggingException("findByIndex", "index out of range");
  return mLinks[size_t(SlotAt(n))].content;
}

void CFastList::Remove(SInt16 slot) {
  FastLink& link = mLinks[size_t(slot)];
  // Out of the list.
  if (link.previous != 0) {
    mLinks[size_t(link.previous)].next = link.next;
  } else {
    mHead = link.next;
  }
  if (link.next != 0) {
    mLinks[size_t(link.next)].previous = link.previous;
  } else {
    mTail = link.previous;
  }
  // Out of the tree: the slot's place goes to its only child, or, with two
  // children, to the least element of its greater branch.
  SInt16 parent = 0;
  // Links do not record their parent, so it is found by searching for the element's own key, while
  // the tree is still whole.
  FindSlot(link.key, parent);
  SInt16 replacement = 0;
  if (link.lesser == 0) {
    replacement = link.greater;
  } else if (link.greater == 0) {
    replacement = link.lesser;
  } else {
    SInt16 successorParent = slot;
    SInt16 successor = link.greater;
    while (mLinks[size_t(successor)].lesser != 0) {
      successorParent = successor;
      successor = mLinks[size_t(successor)].lesser;
    }
    // Removing 50 with children 30 and 80, where 80 has lesser 60 and 60 has greater 70, hangs 70
    // under 80 and puts 60 above 30 and 80. A successor that is the direct child already holds its
    // greater branch; this step would link it to itself.
    if (successorParent != slot) {
      mLinks[size_t(successorParent)].lesser = mLinks[size_t(successor)].greater;
      mLinks[size_t(successor)].greater = link.greater;
    }
    mLinks[size_t(successor)].lesser = link.lesser;
    replacement = successor;
  }
  if (parent == 0) {
    mLinks[0].greater = replacement;
  } else if (mLinks[size_t(parent)].lesser == slot) {
    mLinks[size_t(parent)].lesser = replacement;
  } else {
    mLinks[size_t(parent)].greater = replacement;
  }
  link = FastLink{nullptr, 0, 0, 0, 0, 0};
  SetSlotBit(slot, false);
  --mCount;
}

SInt32 CFastList::eraseByIndex(SInt32 n) {
  if (mCount == 0) return 0;
  if (n < 0 || n >= mCount) throw CLoggingException("eraseByIndex", "index out of range");
  Remove(SlotAt(n));
  return 1;
}

SInt32 CFastList::eraseByKey(UInt32 key) {
  SInt16 parent = 0;
  const SInt16 slot = FindSlot(key, parent);
  if (slot == 0) return 0;
  Remove(slot);
  return 1;
}

SInt32 CFastList::eraseByContent(void* content) {
  for (SInt16 slot = mHead; slot != 0; slot = mLinks[size_t(slot)].next) {
    if (mLinks[size_t(slot)].content == content) {
      // Only the first match from the head goes. The walk has to end here because Remove has
      // cleared this slot's next link.
      Remove(slot);
      return 1;
    }
  }
  return 0;
}

SInt32 CFastList::erase(FastLink* link) {
  if (!link || link < mLinks.data() || link >= mLinks.data() + mLinks.size() || link == mLinks.data()) return 0;
  const SInt16 slot = SInt16(link - mLinks.data());
  // A clear bit means the slot holds no element, so erasing the same link twice in a row answers 0
  // the second time.
  if ((mFreeSlots[slot >> 5] & (UInt32(1) << (31 - (slot & 31)))) == 0) return 0;
  Remove(slot);
  return 1;
}
