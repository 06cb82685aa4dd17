// Whether the forum page veve is offered. It stays hidden for now; the page and its module are
// complete, and the tests serve this module with the switch on.
export const SHOW_COMMUNITY = false;
