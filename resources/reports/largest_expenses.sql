SELECT r.cdate AS cdate,
       a.title AS account,
       c.title AS category,
       s.title AS subcategory,
       r.cvalue AS cvalue,
       cur.shorttitle AS currency,
       cur.scale AS scale,
       r.comments AS comments,
       (SELECT shorttitle FROM CURRENCIES WHERE main = 1) AS main_currency
FROM OUTCOMINGS r
LEFT JOIN ACCOUNTS a ON a.id = r.accountid
LEFT JOIN CURRENCIES cur ON cur.id = a.currencyid
LEFT JOIN OUTCOMING_CATEGORIES c ON c.id = r.categoryid
LEFT JOIN OUTCOMING_SUBCATEGORIES s ON s.id = r.subcategoryid
WHERE r.cdate >= :MinDate AND r.cdate < date(:MaxDate, '+1 day')
ORDER BY r.cvalue * COALESCE(cur.scale, 1) DESC, r.cdate
LIMIT 50
