// The service worker of the browser client: keeps this version's files, so the game
// starts without a network (its menus open; joining then says the server cannot be
// reached). scripts/web-site fills in the list and the version.
//
// The page is asked of the network first (a 304 when nothing changed) and taken from
// the kept copy when the network fails; every other file has a content-hashed name and
// is served from the copy. A resumed download (a Range request) always goes to the
// server. A new version's worker drops the old copy once it takes over.
'use strict';
var VERSION = 'burrowrun-BURROW_VERSION';
var FILES = /*BURROW_FILES*/[];

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(VERSION).then(function (cache) { return cache.addAll(FILES); })
    .then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (k) { return k !== VERSION; }).map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (request.mode === 'navigate') {
    event.respondWith(fetch(request).catch(function () {
      return caches.open(VERSION).then(function (cache) { return cache.match('./', { ignoreSearch: true }); })
        .then(function (page) { return page || Response.error(); });
    }));
    return;
  }
  if (request.headers.has('range')) return;
  event.respondWith(caches.open(VERSION).then(function (cache) { return cache.match(request); })
    .then(function (kept) { return kept || fetch(request); }));
});
