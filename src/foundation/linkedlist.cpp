/*
 * Keeps fixed-size records in memory under one or more ordered indexes, each with its own read
 * position. The record bytes live once, in the nodes of a std::list; the indexes are trees that
 * lead from key text plus a tie-breaker to those nodes. ll_create checks the key layout and must
 * succeed before records can be written or read. A write enters the record in all indexes and
 * moves all positions onto it, while a successful read moves one key's position and makes that key
 * current. ll_rewrite, ll_erase and ll_current_data then work on the record at the current key's
 * position.
 */
#include "foundation/linkedlist.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <limits>
#include <list>
#include <new>
#include <string>
#include <string_view>

#include "foundation/base_helpers.h"
#include "framework/popups.h"
#include "framework/program.h"

namespace tp {

namespace {

struct Node;

// One entry of a key's index: the record's key text and a tie-breaker. On a
// keyed index the tie-breaker is the record's arrival number, so equal keys
// keep their order of arrival; on an index of length 0 the key text is empty
// and the tie-breaker is a position label. Labels are renumbered in order
// when a positional insert finds no room between two of them, which keeps
// the tree's order intact; hence `order` is mutable.
struct ChainEntry {
  std::string key;
  mutable std::int64_t order;
};

// Orders by text_collate rather than by raw bytes, so two keys that collate as equal count as the
// same key, both for the order and for the duplicate test. The tie-breaker alone then separates
// them.
struct ChainLess {
  bool operator()(const ChainEntry& a, const ChainEntry& b) const {
    int c = text_collate(a.key, b.key);
    return c != 0 ? c < 0 : a.order < b.order;
  }
};

// An ordered index with order statistics (n-th element in logarithmic time).
using Chain = __gnu_pbds::tree<ChainEntry, Node*, ChainLess, __gnu_pbds::rb_tree_tag,
                               __gnu_pbds::tree_order_statistics_node_update>;

// Nodes stay at one address in the std::list, and tree iterators survive inserts and erases of
// other entries. So `at` and `self` let a record be unlinked from its indexes and freed without a
// search by key.
struct Node {
  std::unique_ptr<char[]> data;
  Chain::iterator at[kListMaxKeys];
  std::list<Node>::iterator self;
};

// A key's position: on `current`, or (current null) in the gap between
// `previous` and `next`, either of which may be null at the ends. While on a
// record its neighbours are taken from the index, not from these fields.
struct Position {
  Node* previous = nullptr;
  Node* current = nullptr;
  Node* next = nullptr;
};

// The room left between neighbouring labels. A gap of 2^20 takes 20 inserts at the same spot, each
// halving it, before it shrinks to 1 and the index has to be relabelled.
constexpr std::int64_t kLabelStep = std::int64_t{1} << 20;
// Labels beyond a quarter of the 64-bit range trigger a relabel, long before adding a step could
// overflow.
constexpr std::int64_t kLabelLimit = std::numeric_limits<std::int64_t>::max() / 4;

}  // namespace

// `nodes` owns the records, and chains and positions hold plain pointers into it. An erase must
// therefore clear a node from both before the node itself goes.
struct ListStore {
  Chain chains[kListMaxKeys];
  Position positions[kListMaxKeys];
  std::list<Node> nodes;
  // Counts up with each write and is not lowered by an erase, so an arrival number is not handed
  // out twice.
  std::int64_t arrivals = 0;
};

// Defined here because default_delete needs the complete ListStore type.
void ListStoreDeleter::operator()(ListStore* store) const {
  std::default_delete<ListStore>()(store);
}

namespace {

// Reports a misuse: ends the program, or under TEST_LINKEDLIST pops the
// message up. Returns 0 for the operation to return. An unattended run always
// ends: nobody is there to answer the pop-up.
int list_error(const llist* list, const char* text) {
  char message[128];
  std::snprintf(message, sizeof message, "linked list error : %.30s (data size %d)", text,
                list->record_size);
  if (std::getenv("TEST_LINKEDLIST") == nullptr || fw::is_unattended()) fw::aborterr(message);
  fw::pop_a(message, nullptr);
  return 0;
}

bool created(const llist* list) { return list->state == kListCreated && list->store; }

// The key text of `bytes`: cut at `length` and at the first NUL.
std::string key_text(const char* bytes, int length) {
  if (bytes == nullptr) return std::string();
  // A key that fills its whole field has no NUL, hence the bounded strnlen. A null pointer gives
  // the empty key.
  return std::string(bytes, strnlen(bytes, static_cast<std::size_t>(length)));
}

Node* first_of(const Chain& chain) { return chain.empty() ? nullptr : chain.begin()->second; }

Node* last_of(Chain& chain) {
  if (chain.empty()) return nullptr;
  auto it = chain.end();
  --it;
  return it->second;
}

// The node must be linked in index `k`, as its stored iterator is the starting point. Null means
// it is the last one.
Node* successor(Chain& chain, Node* node, int k) {
  auto it = node->at[k];
  ++it;
  return it == chain.end() ? nullptr : it->second;
}

Node* predecessor(Chain& chain, Node* node, int k) {
  auto it = node->at[k];
  if (it == chain.begin()) return nullptr;
  --it;
  return it->second;
}

// Renumbers the labels of a positional index evenly, keeping their order.
void relabel(Chain& chain) {
  // Centres the labels on 0: with 5 entries they run from -2 to +2 steps. No entry is moved, as
  // the ascending labels match the order in which the tree already holds them.
  std::int64_t label = -static_cast<std::int64_t>(chain.size() / 2) * kLabelStep;
  for (auto it = chain.begin(); it != chain.end(); ++it, label += kLabelStep) {
    it->first.order = label;
  }
}

// A label after every label of the positional index.
std::int64_t label_at_end(Chain& chain) {
  if (chain.empty()) return 0;
  auto it = chain.end();
  --it;
  if (it->first.order > kLabelLimit) relabel(chain);
  return it->first.order + kLabelStep;
}

// A label before every label of the positional index.
std::int64_t label_at_front(Chain& chain) {
  if (chain.empty()) return 0;
  if (chain.begin()->first.order < -kLabelLimit) relabel(chain);
  return chain.begin()->first.order - kLabelStep;
}

// A label for a new entry that becomes number `n` (1-based) of the index.
std::int64_t label_for_number(Chain& chain, int n) {
  if (n <= 1) return label_at_front(chain);
  if (static_cast<std::size_t>(n) > chain.size()) return label_at_end(chain);
  auto before = chain.find_by_order(static_cast<std::size_t>(n) - 2);
  auto after = chain.find_by_order(static_cast<std::size_t>(n) - 1);
  // Two labels that differ by 1 have no whole number between them. After the relabel the gap is a
  // full step, but both iterators are looked up again before the midpoint is taken. With labels 0
  // and 1048576, a new entry number 2 gets 524288.
  if (after->first.order - before->first.order < 2) {
    relabel(chain);
    before = chain.find_by_order(static_cast<std::size_t>(n) - 2);
    after = chain.find_by_order(static_cast<std::size_t>(n) - 1);
  }
  return before->first.order + (after->first.order - before->first.order) / 2;
}

void set_on(ListStore& store, int k, Node* node) {
  store.positions[k] = Position{nullptr, node, nullptr};
}

// Copies the record found, and for the modes that give it back, its key.
void copy_out(const llist* list, const Node* node, int k, bool give_key, char* key, void* record) {
  if (record != nullptr) {
    std::memcpy(record, node->data.get(), static_cast<std::size_t>(list->record_size));
  }
  int length = list->key_length[k];
  if (give_key && key != nullptr && length > 0) {
    std::memcpy(key, node->data.get() + list->key_offset[k], static_cast<std::size_t>(length));
    // A key that fills its field gets its NUL one byte further on, so the caller's buffer needs
    // length + 1 bytes.
    if (key[length - 1] != '\0') key[length] = '\0';
  }
}

// True when key 0 is unique and already holds the key of `record`.
bool is_duplicate(const llist* list, const char* record) {
  if (list->key_length[0] <= 0 || list->key0_rule == 'D') return false;
  Chain& chain = list->store->chains[0];
  // The smallest possible tie-breaker puts the probe ahead of all entries with the same key, so
  // lower_bound lands on the first of them if there is one.
  ChainEntry probe{key_text(record + list->key_offset[0], list->key_length[0]),
                   std::numeric_limits<std::int64_t>::min()};
  auto it = chain.lower_bound(probe);
  return it != chain.end() && text_collate(it->first.key, probe.key) == 0;
}

// Allocates a node holding a copy of `record`, or null when memory runs out.
Node* new_node(llist* list, const void* record) {
  ListStore& store = *list->store;
  try {
    store.nodes.emplace_back();
    Node& node = store.nodes.back();
    node.self = std::prev(store.nodes.end());
    node.data = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(list->record_size));
    std::memcpy(node.data.get(), record, static_cast<std::size_t>(list->record_size));
    return &node;
  } catch (const std::bad_alloc&) {
    // If emplace_back itself failed, the last node is an older one that has its data and must
    // stay. A node without data is the half-made one and is removed.
    if (!store.nodes.empty() && !store.nodes.back().data) store.nodes.pop_back();
    return nullptr;
  }
}

// Links `node` into index k under `entry`.
void link(Chain& chain, Node* node, int k, ChainEntry entry) {
  // The entry must differ from those in the chain: inserting an equal one adds nothing and returns
  // the iterator of the entry already there.
  node->at[k] = chain.insert(std::make_pair(std::move(entry), node)).first;
}

// The write shared by ll_write and ll_write_if_new.
int write_record(llist* list, const void* record, bool report_duplicate) {
  if (!created(list)) return list_error(list, "write : list not created");
  const char* bytes = static_cast<const char*>(record);
  // Tested before anything is allocated or linked, so a refused record leaves the indexes,
  // positions and count as they were.
  if (is_duplicate(list, bytes)) {
    return report_duplicate ? list_error(list, "write : duplicate record") : 0;
  }
  ListStore& store = *list->store;
  Node* node = new_node(list, record);
  if (node == nullptr) return list_error(list, "write : out of memory");
  std::int64_t arrival = ++store.arrivals;
  for (int k = 0; k < list->key_count; ++k) {
    Chain& chain = store.chains[k];
    int length = list->key_length[k];
    if (length > 0) {
      link(chain, node, k, ChainEntry{key_text(bytes + list->key_offset[k], length), arrival});
    } else {
      link(chain, node, k, ChainEntry{std::string(), label_at_end(chain)});
    }
    // As all positions land on the new record, no position is left in a gap whose stored
    // neighbours the insert could have made out of date.
    set_on(store, k, node);
  }
  list->record_count++;
  // The last key becomes the current one, so an ll_erase straight after a write removes the record
  // just written.
  list->current_key = list->key_count - 1;
  return -1;
}

// Inserts by number and moves need this form, where the order comes from labels alone and not from
// key text.
bool unkeyed(const llist* list) { return list->key_count == 1 && list->key_length[0] == 0; }

int insert_numbered(llist* list, int n, const void* record, bool exact) {
  if (!created(list)) return list_error(list, "write : list not created");
  if (!unkeyed(list)) return list_error(list, "write : list is indexed");
  // Brings `n` into 1..count + 1. With 3 records, 9 becomes 4 (append) and -2 becomes 1 (front);
  // the exact form refuses such numbers.
  int reached = (n <= 1 || list->record_count == 0) ? 1 : std::min(n, list->record_count + 1);
  if (exact && reached != n) return list_error(list, "write : invalid number");
  ListStore& store = *list->store;
  Node* node = new_node(list, record);
  if (node == nullptr) return list_error(list, "write : out of memory");
  Chain& chain = store.chains[0];
  link(chain, node, 0, ChainEntry{std::string(), label_for_number(chain, reached)});
  set_on(store, 0, node);
  list->record_count++;
  list->current_key = 0;
  // 0 here still means the record was inserted, but at another number than the one asked for.
  return reached == n ? -1 : 0;
}

}  // namespace

int ll_create(llist* list) {
  if (list->state == kListCreated) return list_error(list, "create : list exists");
  list->record_count = 0;
  list->current_key = -1;
  // A list without keys becomes one index of length 0, which keeps records in positional order.
  if (list->key_count == 0) {
    list->key_count = 1;
    list->key_length[0] = 0;
  }
  if (list->record_size < 1 || list->record_size > kListMaxRecordSize) {
    return list_error(list, "create : invalid data size");
  }
  // The duplicate rule matters just for a key 0 that has a length; later keys accept equal values
  // in any case.
  if (list->key_count < 0 || list->key_count > kListMaxKeys ||
      (list->key_length[0] > 0 && list->key0_rule != 'D' && list->key0_rule != 'U')) {
    return list_error(list, "create : invalid keys");
  }
  for (int k = 0; k < list->key_count; ++k) {
    int length = list->key_length[k];
    if (length < 0 || length > kListMaxKeyLength)
      return list_error(list, "create : invalid key length");
    if (length > 0 &&
        (list->key_offset[k] < 0 || list->key_offset[k] + length > list->record_size)) {
      return list_error(list, "create : invalid key");
    }
  }
  try {
    list->store.reset(std::make_unique<ListStore>().release());
  } catch (const std::bad_alloc&) {
    return list_error(list, "create : out of memory");
  }
  // Set last, so a failed check or allocation leaves the list not created.
  list->state = kListCreated;
  return -1;
}

int ll_clear(llist* list) {
  if (!created(list)) return list_error(list, "clear : list not created");
  list->store.reset();
  // ll_create refuses a list still marked as created. The record size and key layout stay in
  // `list` and are used again.
  list->state = 0;
  return ll_create(list);
}

int ll_close(llist* list) {
  // Closing a list that is not open is no error, unlike the other operations.
  if (!created(list)) return 0;
  list->store.reset();
  list->state = 0;
  list->record_count = 0;
  list->current_key = -1;
  return -1;
}

int ll_write(llist* list, const void* record) { return write_record(list, record, true); }

int ll_write_if_new(llist* list, const void* record) { return write_record(list, record, false); }

int ll_put(llist* list, const void* record) { return write_record(list, record, true); }

int ll_read(llist* list, char mode, int keyno, char* key, void* record) {
  if (!created(list)) return list_error(list, "read : list not created");
  if (keyno < 0 || keyno >= list->key_count) return list_error(list, "read : invalid key no.");
  ListStore& store = *list->store;
  Chain& chain = store.chains[keyno];
  Position& pos = store.positions[keyno];
  switch (mode) {
    case 'F':
      pos = Position{nullptr, first_of(chain), nullptr};
      break;
    case 'L':
      pos = Position{nullptr, last_of(chain), nullptr};
      break;
    case 'D': {
      int length = list->key_length[keyno];
      if (length <= 0) return list_error(list, "read : invalid mode");
      // Without a key argument the search key is taken from its place in the caller's record.
      const char* source = key;
      if (source == nullptr && record != nullptr) {
        source = static_cast<const char*>(record) + list->key_offset[keyno];
      }
      ChainEntry probe{key_text(source, length), std::numeric_limits<std::int64_t>::min()};
      auto it = chain.lower_bound(probe);
      if (it == chain.end()) {
        pos = Position{last_of(chain), nullptr, nullptr};
      } else if (text_collate(it->first.key, probe.key) == 0) {
        pos = Position{nullptr, it->second, nullptr};
      } else {
        // A miss leaves the position in the gap where the key would stand. With keys A and C, a
        // search for B returns 0, after which 'N' gives C and 'P' gives A.
        pos = Position{predecessor(chain, it->second, keyno), nullptr, it->second};
      }
      break;
    }
    case 'N':
      // Stepping past the last record leaves the position behind it: a further 'N' returns 0 again
      // and 'P' returns to the last record. From an unset position, or one before the first
      // record, 'N' starts at the first.
      if (pos.current != nullptr) {
        Node* next = successor(chain, pos.current, keyno);
        pos = next ? Position{nullptr, next, nullptr} : Position{pos.current, nullptr, nullptr};
      } else if (pos.previous != nullptr) {
        if (pos.next != nullptr) pos = Position{nullptr, pos.next, nullptr};
      } else {
        pos = Position{nullptr, first_of(chain), nullptr};
      }
      break;
    case 'P':
      // The mirror image of 'N': before the first record it stays put and returns 0, and an unset
      // position starts at the last record.
      if (pos.current != nullptr) {
        Node* prev = predecessor(chain, pos.current, keyno);
        pos = prev ? Position{nullptr, prev, nullptr} : Position{nullptr, nullptr, pos.current};
      } else if (pos.next != nullptr) {
        if (pos.previous != nullptr) pos = Position{nullptr, pos.previous, nullptr};
      } else {
        pos = Position{nullptr, last_of(chain), nullptr};
      }
      break;
    default:
      return list_error(list, "read : invalid mode");
  }
  // A read that finds nothing has still moved this key's position, but leaves the current key and
  // the caller's buffers alone.
  if (pos.current == nullptr) return 0;
  copy_out(list, pos.current, keyno, mode != 'D', key, record);
  list->current_key = keyno;
  return -1;
}

int ll_read_k0(llist* list, char mode, void* record) {
  return ll_read(list, mode, 0, nullptr, record);
}

int ll_read_nth(llist* list, int n, int keyno, char* key, void* record) {
  if (!created(list)) return list_error(list, "read : list not created");
  if (keyno < 0 || keyno >= list->key_count) return list_error(list, "read : invalid key no.");
  // A number out of range is an ordinary miss and leaves the position unchanged.
  if (n < 1 || n > list->record_count) return 0;
  ListStore& store = *list->store;
  Node* node = store.chains[keyno].find_by_order(static_cast<std::size_t>(n) - 1)->second;
  set_on(store, keyno, node);
  copy_out(list, node, keyno, true, key, record);
  list->current_key = keyno;
  return -1;
}

int ll_read_nth_k0(llist* list, int n, void* record) {
  return ll_read_nth(list, n, 0, nullptr, record);
}

int ll_rewrite(llist* list, const void* record) {
  if (!created(list)) return list_error(list, "rewrite : list not created");
  void* data = ll_current_data(list);
  if (data == nullptr) return list_error(list, "rewrite : no current link");
  // Just the bytes are replaced. The indexes keep the key text taken at the write, so the record
  // holds its place in the order even if its key bytes differ now.
  std::memcpy(data, record, static_cast<std::size_t>(list->record_size));
  return -1;
}

int ll_erase(llist* list) {
  if (!created(list)) return list_error(list, "erase : list not created");
  ListStore& store = *list->store;
  Node* node = nullptr;
  if (list->current_key >= 0) node = store.positions[list->current_key].current;
  if (node == nullptr) return list_error(list, "erase : no current link");
  for (int k = 0; k < list->key_count; ++k) {
    Chain& chain = store.chains[k];
    Node* before = predecessor(chain, node, k);
    Node* after = successor(chain, node, k);
    Position& pos = store.positions[k];
    if (pos.current == node) {
      // The position falls into the gap left behind, so 'N' and 'P' carry on with the old
      // neighbours. A second erase without a read in between finds no current record.
      pos = Position{before, nullptr, after};
    } else {
      // A position already in a gap beside this node must drop its pointer to it before the node
      // is freed.
      if (pos.previous == node) pos.previous = before;
      if (pos.next == node) pos.next = after;
    }
    chain.erase(node->at[k]);
  }
  store.nodes.erase(node->self);
  list->record_count--;
  return -1;
}

int ll_insert_at(llist* list, int n, const void* record) {
  return insert_numbered(list, n, record, true);
}

int ll_insert_near(llist* list, int n, const void* record) {
  return insert_numbered(list, n, record, false);
}

int ll_move(llist* list, char mode) {
  if (!created(list)) return list_error(list, "move : list not created");
  if (!unkeyed(list)) return list_error(list, "move : list is indexed");
  ListStore& store = *list->store;
  Node* node = store.positions[0].current;
  if (node == nullptr) return list_error(list, "move : no current link");
  if (mode != 'F' && mode != 'L') return list_error(list, "move : invalid mode");
  Chain& chain = store.chains[0];
  // Taken out first, so the new label is worked out from the other records. The node and its data
  // stay where they are, and the position remains on it.
  chain.erase(node->at[0]);
  std::int64_t label = mode == 'F' ? label_at_front(chain) : label_at_end(chain);
  link(chain, node, 0, ChainEntry{std::string(), label});
  return -1;
}

// The pointer leads into the stored record itself, so it holds until that record is erased or the
// list is cleared or closed.
void* ll_current_data(llist* list) {
  if (!created(list) || list->current_key < 0) return nullptr;
  Node* node = list->store->positions[list->current_key].current;
  return node ? node->data.get() : nullptr;
}

}  // namespace tp
